#include "uImageCleaner.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "uImageProcessingFunctions.h"
#include "uMarshalling.h"
#include "uParallel.h"

namespace {

constexpr char16_t Source[] = u"Pixelforge.ImageCleaner";

// A run the objects forgot. It keeps the library loaded until it is freed;
// freeing it joins the worker, so no code of the library runs any more then.
struct TForgottenRun {
    std::unique_ptr<TCleaningThread> Run;
    TServerLockGuard ServerLock;
};

class TForgottenRuns {
public:
    ~TForgottenRuns()
    {
        // The process is ending: let the last workers finish their pictures.
        std::lock_guard<std::mutex> guard(m_lock);
        m_runs.clear();
    }
    void Add(std::unique_ptr<TCleaningThread> run)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_runs.push_back({std::move(run), {}});
    }
    // Frees the runs whose worker is done (or that never started).
    bool Reclaim()
    {
        std::vector<TForgottenRun> finished;
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_runs.begin(); it != m_runs.end();) {
            if (it->Run->BodyLeft()) {
                finished.push_back(std::move(*it));
                it = m_runs.erase(it);
            } else {
                ++it;
            }
        }
        return m_runs.empty();
    }

private:
    std::mutex m_lock;
    std::vector<TForgottenRun> m_runs;
};

TForgottenRuns& ForgottenRuns()
{
    static TForgottenRuns runs;
    return runs;
}

} // namespace

bool ReclaimForgottenRuns()
{
    return ForgottenRuns().Reclaim();
}

TImageCleaner::~TImageCleaner()
{
    if (m_run)
        ForgottenRuns().Add(std::move(m_run));
    ReclaimForgottenRuns();
}

void* TImageCleaner::FindInterface(const IID& iid)
{
    if (iid == IID_IUnknown || iid == IID_IImageCleaner)
        return static_cast<IImageCleaner*>(this);
    if (iid == IID_ISupportErrorInfo)
        return static_cast<ISupportErrorInfo*>(this);
    if (iid == IID_IEngineThreads)
        return static_cast<IEngineThreads*>(this);
    if (iid == IID_IRunProgress)
        return static_cast<IRunProgress*>(this);
    return nullptr;
}

HRESULT TImageCleaner::InterfaceSupportsErrorInfo(const IID& iid)
{
    return iid == IID_IImageCleaner ? S_OK : S_FALSE;
}

HRESULT TImageCleaner::SetThreadCount(std::int32_t Threads)
{
    if (Threads < 0 || Threads > 256)
        return E_INVALIDARG;
    SetEngineThreadCount(Threads);
    return S_OK;
}

HRESULT TImageCleaner::WaitForProgress(std::int32_t Seen, std::int32_t Timeout)
{
    if (Timeout < 0 || Timeout > 10000)
        return E_INVALIDARG;
    if (!m_run)
        return E_UNEXPECTED;
    m_run->WaitForProgress(Seen, std::chrono::milliseconds(Timeout));
    return S_OK;
}

TCleaningThread& TImageCleaner::CurrentRun(const std::string& operation)
{
    if (!m_run)
        throw std::runtime_error(operation + ": no picture is being cleaned: StartCleaning was not called, or its "
                                 "picture was already returned by EndCleaning.");
    return *m_run;
}

HRESULT TImageCleaner::StartCleaning(const WideString& Params, const Variant& BitmapStream, std::int8_t Orientation,
                                     const WideString& Language)
{
    return ComBoundary(IID_IImageCleaner, Source, [&] {
        ReclaimForgottenRuns();
        auto run = std::make_unique<TCleaningThread>(true);
        if (m_run)
            ForgottenRuns().Add(std::move(m_run));
        m_run = std::move(run);
        m_run->Language = WideToUtf8(Language);
        m_run->SetParameters(Params);
        m_run->Orientation = Orientation;
        // Decoded straight from the caller's array, which stays as it was.
        // Levels, the first step, counts the picture's histogram: it is
        // counted here while the rows are copied and still in the cache.
        if (m_run->Parameters.UseLevelAdjustment)
            m_run->LevelsHistogram = LoadFromBmpCounting(BitmapBytes(BitmapStream), m_run->Bitmap);
        else
            DecodeBitmap(BitmapStream, m_run->Bitmap);
        m_run->Start();
    });
}

HRESULT TImageCleaner::CleaningStatus(std::int32_t* Percentage, WideString* Status)
{
    if (Status)
        Status->clear();
    return ComBoundary(IID_IImageCleaner, Source, [&] {
        if (!Percentage || !Status)
            throw std::invalid_argument("CleaningStatus: no place for the percentage or the status.");
        CurrentRun("CleaningStatus").Status(*Percentage, *Status);
    });
}

HRESULT TImageCleaner::EndCleaning(Variant* BitmapStream)
{
    if (BitmapStream)
        BitmapStream->Clear();
    return ComBoundary(IID_IImageCleaner, Source, [&] {
        if (!BitmapStream)
            throw std::invalid_argument("EndCleaning: no place for the picture.");
        TCleaningThread& run = CurrentRun("EndCleaning");
        if (run.Progress() != 100)
            throw std::runtime_error("Still cleaning...");
        EncodeBitmap(run.Bitmap, *BitmapStream);
        // The worker may still be writing its last status text and log line.
        m_run.reset();
    });
}
