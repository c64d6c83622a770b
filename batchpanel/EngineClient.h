#pragma once
// The conversation with the engine that every client holds: create a cleaning
// object, start it, poll it, fetch the picture.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "ComBase.h"
#include "TBitmap.h"
#include "Variant.h"
#include "WideString.h"

// Why a picture could not be enhanced at all.
class EEngineFailure : public std::runtime_error {
public:
    enum TKind { EngineMissing, StartRefused, EndFailed };
    EEngineFailure(TKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    TKind Kind() const { return m_kind; }

private:
    TKind m_kind;
};

struct TEnhanceResult {
    TBitmap Picture;
    WideString LastStatus; // the translated status text the run ended with
    bool Cancelled = false; // the run was given up: Picture is empty
};

// The one line for an engine that cannot be created, from the component
// layer's reason (which may already say that the installation is damaged).
std::string EngineMissingMessage(const std::string& reason);

// Called while the run works, with the percentage and the translated status.
using TProgressCallback = std::function<void(int percentage, const WideString& status)>;

// Asked while the run works; true gives the run up.
using TCancelCheck = std::function<bool()>;

// Cleans the picture of a bitmap transfer array with the parameter text
// through a new engine object. The array is freed as soon as the engine has
// its copy, so a big photo is not held longer than needed. Throws
// EEngineFailure when the engine cannot be created or refuses the picture. A
// run that stops at a failing step still returns its picture; its LastStatus
// then names that step. When cancelled says so, the engine object is released
// at once and the result is marked Cancelled.
TEnhanceResult EnhanceWithEngine(const WideString& parameters, Variant&& picture, std::int8_t orientation,
                                 const std::string& language, const TProgressCallback& progress,
                                 const TCancelCheck& cancelled = {});

// The engine library this process loads for ImageCleaner: its full path and
// the version stamped into it at build (empty when it carries none). Throws
// EEngineFailure (EngineMissing) when no engine object can be created.
struct TEngineLibrary {
    std::string Path;
    std::string Version;
};
TEngineLibrary LoadedEngineLibrary();

class IEngineThreads;

// Shares the processors between the pictures a batch enhances at once. Each
// picture gets the processors divided by the jobs busy, for its decoding in
// this module and for the engine's steps: several pictures at once already
// keep the processors busy, and a picture split over more threads only adds
// waiting and, for a JPEG, entropy decoding done twice. Processors that no
// job uses (fewer pictures than jobs, jobs that only write their last result
// or ran out of pictures) go to the pictures still being enhanced. The bytes are the same either way. A
// LUMETTA_THREADS of the user's wins, and one job shares nothing. The
// destructor gives this module and the engine their default counts back.
class TProcessorSharing {
public:
    explicit TProcessorSharing(int jobs);
    ~TProcessorSharing();
    TProcessorSharing(const TProcessorSharing&) = delete;
    TProcessorSharing& operator=(const TProcessorSharing&) = delete;

    // For TBatchEnvironment::JobsBusy; empty when nothing is shared.
    std::function<void(int busyJobs)> JobsBusy();

private:
    void Share(int busyJobs);

    bool m_sharing = false;
    TComPtr<IEngineThreads> m_threads;
};
