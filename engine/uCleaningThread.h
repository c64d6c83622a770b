#pragma once
// A run: the cleaning of one picture on its own worker thread, through the
// nine steps of the enhancement in their fixed order.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "TBitmap.h"
#include "uImageProcessingFunctions.h"
#include "WideString.h"
#include "uLocalization.h"
#include "uParameters.h"

class TCleaningThread;

// Test seam: when set, called on the worker before the first step (step 0) and
// after each step's progress is set (steps 1..9), so a test can watch or hold a run.
using TStepObserver = void (*)(TCleaningThread& run, int step);
void SetStepObserverForTesting(TStepObserver observer);

class TCleaningThread {
public:
    // The server always asks for a suspended start; Start() starts the worker.
    explicit TCleaningThread(bool createSuspended = true);
    // Waits for the worker to leave its body, then frees the picture and settings.
    ~TCleaningThread();
    TCleaningThread(const TCleaningThread&) = delete;
    TCleaningThread& operator=(const TCleaningThread&) = delete;

    // On the creator's thread, before Start: switches the shared Locale to
    // Language (keeping that language's table for this run's status texts),
    // applies text with all groups, and logs the text. Throws when the language
    // file is invalid or the text cannot be processed.
    void SetParameters(const WideString& text);

    // Starts the worker; the run then goes through to its end.
    void Start();
    bool Started() const { return m_thread.joinable(); }
    // True once the worker has left its body (or when it was never started).
    bool BodyLeft() const;
    // Waits for the worker to leave its body.
    void WaitFor();

    // Percentage done, 0..100. Readable from any thread; 100 is set exactly once.
    std::int32_t Progress() const { return m_progress.load(std::memory_order_acquire); }
    // Returns once Progress() differs from seen, or after timeout. Any thread.
    void WaitForProgress(std::int32_t seen, std::chrono::milliseconds timeout) const;
    // Copy of the translated text of the step being worked on. Any thread.
    WideString StatusText() const;
    // Progress and status text read together: once the progress reads 100,
    // the text is the run's final one ("Completed", or the failed step's).
    void Status(std::int32_t& progress, WideString& text) const;

    // The run's data. The worker alone touches Bitmap while Progress < 100.
    TBitmap Bitmap;
    TParameters Parameters;
    std::int8_t Orientation = 1;
    std::string Language;
    // The histogram of Bitmap as it was handed over, when it was counted
    // then: levels, the first step, takes it instead of counting again.
    std::optional<THistogram> LevelsHistogram;

protected:
    // The thread body: the nine steps, logged; any failure ends the run at 100.
    void Execute();

private:
    void SetStatus(const char* english);
    void SetProgress(std::int32_t progress);

    std::thread m_thread;
    std::atomic<std::int32_t> m_progress{0};
    std::atomic<bool> m_bodyLeft{false};
    mutable std::mutex m_progressLock; // for waiting on m_progress only
    mutable std::condition_variable m_progressChanged;
    mutable std::mutex m_statusLock;
    WideString m_statusText;
    TTranslator m_translator; // this run's language, fixed by SetParameters
};
