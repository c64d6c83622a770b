#include "uCleaningThread.h"

#include <exception>
#include <iterator>
#include <string>

#include "uFraming.h"
#include "uImageProcessingFunctions.h"
#include "uLogging.h"

namespace {

// One step of a run. The order of the table, its conditions, texts and
// progress values are fixed: levels and noise work on the picture at its
// received size, everything after the resize on the resized one, and the
// frame comes last.
struct TStep {
    const char* Status;    // translated into the run's language
    bool (*Runs)(const TParameters&);
    void (*Operation)(TCleaningThread&);
    const char* LogLine;   // logged untranslated
    std::int32_t Progress; // after the step
};

const TStep Steps[] = {
    {"Adjusting levels", [](const TParameters& p) { return p.UseLevelAdjustment; },
     [](TCleaningThread& r) {
         AdjustLevels(r.Bitmap, r.Parameters.AdjustmentLevel, r.Parameters.UseColorCorrection, r.LevelsHistogram);
     },
     "Adjusted levels", 10},
    {"Removing noise", [](const TParameters& p) { return p.RemoveNoise; },
     [](TCleaningThread& r) { ReduceNoise(r.Bitmap, r.Parameters.NoiseLevel); }, "Removed noise", 20},
    {"Resizing", [](const TParameters& p) { return p.UseResizeWidth || p.UseResizeHeight; },
     [](TCleaningThread& r) {
         const TParameters& p = r.Parameters;
         ResizePicture(r.Bitmap, p.UseResizeWidth, p.ResizeWidth, p.UseResizeHeight, p.ResizeHeight);
     },
     "Resized", 30},
    {"Autorotating", [](const TParameters& p) { return p.UseAutoRotate; },
     [](TCleaningThread& r) { AutoRotate(r.Bitmap, r.Orientation); }, "Autorotated", 40},
    {"Color saturation", [](const TParameters& p) { return p.BoostSaturation; },
     [](TCleaningThread& r) { SaturateColors(r.Bitmap, r.Parameters.SaturationLevel); }, "Color Saturated", 50},
    {"Bringing up shadows", [](const TParameters& p) { return p.RevealShadows; },
     [](TCleaningThread& r) { RevealShadows(r.Bitmap, r.Parameters.ShadowsLevel); }, "Shadows Revealed", 60},
    {"Applying vignette", [](const TParameters& p) { return p.ApplyVignette; },
     [](TCleaningThread& r) { ApplyVignette(r.Bitmap, r.Parameters.VignetteLevel); }, "Vignette applied", 70},
    {"Sharpening", [](const TParameters& p) { return p.ApplySharpen; },
     [](TCleaningThread& r) { Sharpen(r.Bitmap, r.Parameters.SharpenLevel); }, "Sharpened", 80},
    {"Adding frame and caption", [](const TParameters& p) { return p.AddCaption || p.AddFrame; },
     [](TCleaningThread& r) {
         const TParameters& p = r.Parameters;
         AddFrameAndCaption(r.Bitmap, p.AddCaption, p.Caption, p.CaptionFont, p.CaptionPlacement, p.AddFrame,
                            p.PlaceCaptionOnFrame, p.FrameWidth, p.FrameHeight, p.FrameFillColor, p.OuterBorderWidth,
                            p.OuterBorderColor, p.InnerBorderWidth, p.InnerBorderColor);
     },
     "Frame Added", 90},
};

// Every run of the process shares the module's Locale; switching it and taking
// the table for a run happen together, so overlapping runs each keep their own
// language.
std::mutex g_languageLock;

std::atomic<TStepObserver> g_stepObserver{nullptr};

void Observe(TCleaningThread& run, int step)
{
    if (const TStepObserver observer = g_stepObserver.load())
        observer(run, step);
}

} // namespace

void SetStepObserverForTesting(TStepObserver observer)
{
    g_stepObserver = observer;
}

TCleaningThread::TCleaningThread(bool createSuspended)
{
    if (!createSuspended)
        Start();
}

TCleaningThread::~TCleaningThread()
{
    WaitFor();
}

void TCleaningThread::SetParameters(const WideString& text)
{
    {
        std::lock_guard<std::mutex> guard(g_languageLock);
        Locale().SetLanguage(Language);
        m_translator = Locale().Translator();
    }
    Parameters.FromText(text, psBoth);
    LogLine("\r\nSet Parameters:\r\n" + WideToUtf8(text) + "\r\n------------------------");
}

void TCleaningThread::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Execute(); });
}

bool TCleaningThread::BodyLeft() const
{
    return !m_thread.joinable() || m_bodyLeft.load(std::memory_order_acquire);
}

void TCleaningThread::WaitFor()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

WideString TCleaningThread::StatusText() const
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    return m_statusText;
}

void TCleaningThread::Status(std::int32_t& progress, WideString& text) const
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    progress = Progress();
    text = m_statusText;
}

void TCleaningThread::SetProgress(std::int32_t progress)
{
    m_progress.store(progress, std::memory_order_release);
    // Taken between the store and the wake-up, so a waiter that has just
    // read the old percentage is already waiting when it is woken.
    { std::lock_guard<std::mutex> guard(m_progressLock); }
    m_progressChanged.notify_all();
}

void TCleaningThread::WaitForProgress(std::int32_t seen, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_progressLock);
    m_progressChanged.wait_for(lock, timeout, [&] { return Progress() != seen; });
}

void TCleaningThread::SetStatus(const char* english)
{
    WideString text = Utf8ToWide(m_translator.Translate(english));
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_statusText = std::move(text);
}

void TCleaningThread::Execute()
{
    LogLine("Start Processing. Bitmap size: " + std::to_string(Bitmap.Width()) + "x" + std::to_string(Bitmap.Height()));
    try {
        SetProgress(0);
        SetStatus("Please Wait...");
        Observe(*this, 0);
        for (int i = 0; i < static_cast<int>(std::size(Steps)); ++i) {
            const TStep& step = Steps[i];
            SetStatus(step.Status);
            if (step.Runs(Parameters)) {
                step.Operation(*this);
                LogLine(step.LogLine);
            }
            SetProgress(step.Progress);
            Observe(*this, i + 1);
        }
        // The final text comes with the 100, so a client that sees the run
        // finished never reads the last step's text instead.
        WideString completed = Utf8ToWide(m_translator.Translate("Completed"));
        {
            std::lock_guard<std::mutex> guard(m_statusLock);
            m_statusText = std::move(completed);
            SetProgress(100);
        }
        LogLine("Completed");
    } catch (const std::exception& e) {
        LogLine(std::string("Exception (CleaningThread): ") + e.what());
        SetProgress(100);
    } catch (...) {
        LogLine("Exception (CleaningThread): unknown failure");
        SetProgress(100);
    }
    m_bodyLeft.store(true, std::memory_order_release);
}
