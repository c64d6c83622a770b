#pragma once
// The engine's one creatable class: a client hands it a parameter text and a
// picture, polls the progress, and fetches the cleaned picture.

#include <memory>
#include <string>

#include "ComServer.h"
#include "Pixelforge_TLB.h"
#include "uCleaningThread.h"

class TImageCleaner final : public TComObject<IImageCleaner, ISupportErrorInfo, IEngineThreads, IRunProgress> {
public:
    TImageCleaner() = default;

    HRESULT StartCleaning(const WideString& Params, const Variant& BitmapStream, std::int8_t Orientation,
                          const WideString& Language) override;
    HRESULT EndCleaning(Variant* BitmapStream) override;
    HRESULT CleaningStatus(std::int32_t* Percentage, WideString* Status) override;
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override;
    HRESULT SetThreadCount(std::int32_t Threads) override;
    HRESULT WaitForProgress(std::int32_t Seen, std::int32_t Timeout) override;

protected:
    // A run still referenced here is forgotten, not ended: it works on to its end.
    ~TImageCleaner() override;
    void* FindInterface(const IID& iid) override;

private:
    TCleaningThread& CurrentRun(const std::string& operation);

    std::unique_ptr<TCleaningThread> m_run;
};

// Runs that no object references any more keep working in the background;
// they are freed once their worker has left its body. True when none is left.
bool ReclaimForgottenRuns();
