// ProcessPictures: the batch on worker threads, with the calling thread left
// to show progress and messages.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "EnhanceFile.h"
#include "MultiProcessor.h"
#include "TextUtils.h"
#include "Thumbnailer.h"
#include "uExif.h"
#include "uLocalization.h"
#include "uLogging.h"

namespace fs = std::filesystem;

namespace {

// How long the calling thread waits for the workers' news before it lets the
// window react anyway: well below the 100 ms a window may stall.
constexpr auto NewsTimeout = std::chrono::milliseconds(40);

// A path as the file system resolves it, so that two spellings of one file
// (a relative one, one through a linked folder) are known to be the same.
std::string PathKey(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return path.string();
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : resolved).string();
}

// The class name the log gives a failure of each kind.
const char* FailureClass(TOutcome outcome)
{
    switch (outcome) {
    case TOutcome::OutputFailed: return "EWriteError";
    case TOutcome::OverwriteRefused: return "EFileReadOnly";
    case TOutcome::Incomplete: return "EStepFailed";
    default: return "EEngineFailure";
    }
}

struct TSlot {
    std::string Source;
    std::string SourceKey;
    fs::path Output;
    std::string OutputKey;   // empty when the picture got no name
    std::string NameProblem; // why not
    bool Finished = false;
    std::atomic<int> Percentage{0};
    TPictureResult Result;
};

struct TEvent {
    enum TKind { Started, Finished, Message } Kind;
    std::size_t Index = 0;
    std::string English; // a message and its argument
    std::string Argument;
};

class TBatchRun {
public:
    TBatchRun(const TParameters& parameters, TBatchProgress& progress) : m_parameters(parameters), m_progress(progress)
    {
    }

    // Runs work on count threads while this thread shows the news. Returns
    // when all of them are done.
    void OnWorkers(int count, const std::function<void()>& work)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_running = count;
        }
        std::vector<std::thread> workers;
        for (int n = 0; n < count; ++n)
            workers.emplace_back([this, &work] {
                Guarded(work);
                std::lock_guard<std::mutex> guard(m_lock);
                --m_running;
                m_news.notify_one();
            });
        ShowNews();
        for (std::thread& worker : workers)
            worker.join();
        if (m_escaped)
            std::rethrow_exception(std::exchange(m_escaped, nullptr));
    }

    bool Cancelled() const { return m_cancelledFlag.load(); }
    bool Stopped()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_cancel || m_stop;
    }

    void Prepare(const std::vector<std::string>& files, bool usePrefix, const std::string& prefix,
                 const std::string& suffix, const TBatchEnvironment& environment)
    {
        m_slots = std::vector<TSlot>(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
            m_slots[i].Source = files[i];
        m_usePrefix = usePrefix;
        m_prefix = prefix;
        m_suffix = suffix;
        m_text = m_parameters.ToText(psBoth);
        m_language = environment.Language.empty() ? Locale().LanguageName() : environment.Language;
        m_completed = Locale().Translate("Completed");
        m_tiffCompression = environment.TiffCompression;
        m_jobsBusy = environment.JobsBusy;
    }

    // Reads the date of every picture, on the workers.
    std::vector<double> Dates(int jobs)
    {
        std::vector<double> dates(m_slots.size());
        std::atomic<std::size_t> next{0};
        OnWorkers(std::min<int>(jobs, static_cast<int>(m_slots.size())), [&] {
            while (!Stopped()) {
                const std::size_t i = next.fetch_add(1);
                if (i >= m_slots.size())
                    return;
                dates[i] = PictureDate(m_slots[i].Source);
            }
        });
        return dates;
    }

    // Enhances every picture, on the workers.
    void Enhance(int jobs)
    {
        const int workers = std::min<int>(jobs, static_cast<int>(m_slots.size()));
        m_workers = workers;
        // Fewer pictures than jobs: each picture may have more of the processors.
        if (m_jobsBusy && workers < jobs)
            m_jobsBusy(workers);
        OnWorkers(workers, [this] { Work(); });
        if (m_jobsBusy && jobs > 1)
            m_jobsBusy(jobs); // the album's workers share as the jobs did
    }

    void Report(TBatchReport& report) const
    {
        for (const TSlot& slot : m_slots) {
            if (!slot.Finished)
                continue;
            ++report.Finished;
            const TPictureResult& result = slot.Result;
            for (const std::string& warning : result.Warnings)
                report.Warnings.push_back({slot.Source, warning});
            if (result.Outcome == TOutcome::Done)
                report.Written.push_back(slot.Output.string());
            else if (result.Outcome != TOutcome::Cancelled)
                report.Failures.push_back({slot.Source, result.Message});
            if (result.Outcome == TOutcome::EngineMissing)
                report.EngineMissing = true;
        }
    }

    // The bar while the album is made: the share of its items done.
    void SetAlbumProgress(int percentage)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_albumPercentage = percentage;
        m_news.notify_one();
    }

    // Shows a message (translated, its "%s" replaced by argument) from a worker.
    void PostMessage(const std::string& english, const std::string& argument = {})
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({TEvent::Message, 0, english, argument});
        m_news.notify_one();
    }

private:
    // Runs work; a failure that escapes it ends the whole run: nothing more is
    // started, what is in progress is given up, and OnWorkers throws it.
    void Guarded(const std::function<void()>& work)
    {
        try {
            work();
        } catch (...) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_escaped)
                m_escaped = std::current_exception();
            m_cancel = true;
            m_cancelledFlag = true;
            m_order.notify_all();
        }
    }

    // A worker's result being written, on a thread of its own, so that the
    // worker goes on with its next picture while the disk takes the file. A
    // worker has one write in progress at most and waits for it on every way
    // out.
    class TWriting {
    public:
        TWriting() = default;
        TWriting(const TWriting&) = delete;
        TWriting& operator=(const TWriting&) = delete;
        ~TWriting() { Wait(); }

        void Wait()
        {
            if (m_thread.joinable())
                m_thread.join();
        }

        // Runs write on the thread; on this one when no thread can be had.
        void Start(const std::function<void()>& write)
        {
            Wait();
            try {
                m_thread = std::thread(write);
            } catch (const std::system_error&) {
                write();
            }
        }

    private:
        std::thread m_thread;
    };

    // The calling thread's part: wait for news, show it, let the window react,
    // pass on Cancel; until the workers are done.
    void ShowNews()
    {
        for (;;) {
            std::deque<TEvent> events;
            bool done;
            int album;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_news.wait_for(lock, NewsTimeout, [this] { return !m_events.empty() || m_running == 0; });
                events.swap(m_events);
                done = m_running == 0;
                album = m_albumPercentage;
            }
            for (const TEvent& event : events)
                Show(event);
            if (album >= 0)
                m_progress.SetBar(album);
            else if (m_shown < m_slots.size())
                m_progress.SetBar(m_slots[m_shown].Percentage.load());
            m_progress.ProcessEvents();
            if (!m_cancelledFlag && m_progress.Cancelled()) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_cancel = true;
                m_cancelledFlag = true;
                m_order.notify_all();
            }
            if (m_progress.Stopping()) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_stop = true;
            }
            if (done)
                return;
        }
    }

    void Show(const TEvent& event)
    {
        switch (event.Kind) {
        case TEvent::Started:
            m_shown = event.Index;
            m_progress.SetStatus(FormatMessage(Locale().Translate("Enhancing picture %d of %d"),
                                               {std::to_string(event.Index + 1), std::to_string(m_slots.size())}));
            m_progress.SetBarMax(100);
            m_progress.SetBar(0);
            m_progress.PictureStarted(event.Index, m_slots[event.Index].Source);
            break;
        case TEvent::Finished:
            m_progress.PictureFinished(++m_finishedShown, m_slots.size());
            break;
        case TEvent::Message:
            m_progress.Message(FormatMessage(Locale().Translate(event.English), {event.Argument}));
            break;
        }
    }

    // A worker: takes the pictures in list order, each with its output name.
    // A picture counts as finished once its result is written. The write
    // runs behind the worker, and Cancel does not stop a write that has begun:
    // the picture before the one Cancel meets is kept whole.
    void Work()
    {
        TWriting writing;
        for (;;) {
            std::size_t i;
            bool lastTaken;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_cancel || m_stop)
                    return;
                if (m_next >= m_slots.size())
                    return;
                i = m_next++;
                lastTaken = m_next == m_slots.size();
                ++m_computing;
                // Logged here, so the log lists the pictures in list order.
                LogLine("Info: Processing file " + m_slots[i].Source);
                GiveName(m_slots[i]);
                m_events.push_back({TEvent::Started, i, {}, {}});
                m_news.notify_one();
            }
            if (lastTaken)
                TellComputing();
            TPictureResult result = EnhanceOne(i);
            if (result.Unwritten) {
                auto written = std::make_shared<TPictureResult>(std::move(result));
                writing.Start([this, i, written] {
                    Guarded([&] {
                        WriteUnwritten(m_slots[i].Output, *written);
                        Finish(i, std::move(*written));
                    });
                });
                continue;
            }
            // Settings that cannot be prepared will fail every picture: the
            // failure leaves the run, for the host to report.
            const bool fatal = result.Outcome == TOutcome::SettingsFailed;
            const std::string message = result.Message;
            Finish(i, std::move(result));
            if (fatal)
                throw std::runtime_error(message);
        }
    }

    // A picture is done with decoding and the engine (it is about to be
    // written, or failed before): once no picture is left to start, the
    // pictures still computing may have the processors it used.
    void LeaveComputing()
    {
        bool dry;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            --m_computing;
            dry = m_next >= m_slots.size();
        }
        if (dry)
            TellComputing();
    }

    // Tells the host how many pictures are decoded or in the engine, once no
    // picture is left to start: the pictures at the end of a batch get the
    // processors of the jobs that are only writing their last results or have
    // run out. One worker at a time tells the count as it is then, so the last
    // word the host hears is the latest count.
    void TellComputing()
    {
        if (!m_jobsBusy || m_workers <= 1)
            return; // one job has the processors to itself already
        std::lock_guard<std::mutex> telling(m_tellingLock);
        int computing;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            computing = m_computing;
        }
        if (computing > 0)
            m_jobsBusy(computing);
    }

    // Decides a picture's output name (under the lock, in list order). A name
    // given is taken for good, also when nothing comes to be written under it,
    // so every number of jobs gives every picture the same name.
    void GiveName(TSlot& slot)
    {
        slot.SourceKey = PathKey(slot.Source);
        try {
            slot.Output = MakeOutputFileName(m_parameters, slot.Source, m_usePrefix, m_prefix, m_suffix,
                                             [this](const fs::path& path) {
                                                 std::error_code ec;
                                                 return m_given.count(PathKey(path)) > 0 || fs::exists(path, ec);
                                             });
            slot.OutputKey = PathKey(slot.Output);
            m_given.insert(slot.OutputKey);
        } catch (const std::exception& e) {
            slot.NameProblem = e.what();
        }
    }

    // Waits until every earlier picture that writes key (and, before a write,
    // every earlier one that reads it) is done, so each path sees its reads
    // and writes in list order. False when the run was cancelled meanwhile.
    bool WaitForTurn(std::size_t index, const std::string& key, bool writing)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_order.wait(lock, [&] {
            if (m_cancel)
                return true;
            for (std::size_t j = 0; j < index; ++j) {
                const TSlot& earlier = m_slots[j];
                if (!earlier.Finished && (earlier.OutputKey == key || (writing && earlier.SourceKey == key)))
                    return false;
            }
            return true;
        });
        return !m_cancel;
    }

    TPictureResult EnhanceOne(std::size_t i)
    {
        TSlot& slot = m_slots[i];
        TPictureResult result;
        // Once, whichever way the picture leaves the engine or fails before it.
        bool computing = true;
        const auto leaveComputing = [&] {
            if (std::exchange(computing, false))
                LeaveComputing();
        };
        if (!slot.NameProblem.empty()) {
            leaveComputing();
            result.Outcome = TOutcome::OutputFailed;
            result.Message = slot.NameProblem;
            return result;
        }
        TPictureJob job;
        job.Input = slot.Source;
        job.Output = slot.Output;
        job.Parameters = m_text;
        job.Language = m_language;
        job.Completed = m_completed;
        // As the JPEG library does with a quality outside its range (the
        // panel's slider offers 0).
        job.JpegQuality = std::clamp<int>(m_parameters.JPEGQuality, 1, 100);
        job.TiffCompression = m_tiffCompression;
        job.BeforeRead = [&] { return WaitForTurn(i, slot.SourceKey, false); };
        job.BeforeWrite = [&] {
            leaveComputing();
            return WaitForTurn(i, slot.OutputKey, true);
        };
        job.Cancelled = [this] { return Cancelled(); };
        job.WriteLater = true;
        try {
            result = EnhanceFile(job, [&slot](int percentage, const WideString&) { slot.Percentage = percentage; });
        } catch (const std::exception& e) {
            result = TPictureResult();
            result.Outcome = TOutcome::StartRefused;
            result.Message = e.what();
        }
        leaveComputing();
        return result;
    }

    void Finish(std::size_t i, TPictureResult result)
    {
        TSlot& slot = m_slots[i];
        switch (result.Outcome) {
        case TOutcome::Done:
        case TOutcome::Cancelled:
            break;
        case TOutcome::InputFailed:
            LogLine("Invalid file format(MultiProcessor): " + slot.Source);
            break;
        case TOutcome::OverwriteRefused:
            PostMessage("Cannot overwrite file %s", slot.Output.string());
            [[fallthrough]];
        default:
            LogLine(std::string("Exception (MultiProcessor): [") + FailureClass(result.Outcome) + "] "
                    + result.Message);
            break;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        slot.Result = std::move(result);
        slot.Finished = true;
        m_events.push_back({TEvent::Finished, i, {}, {}});
        m_order.notify_all();
        m_news.notify_one();
    }

    const TParameters& m_parameters;
    TBatchProgress& m_progress;
    bool m_usePrefix = true;
    std::string m_prefix, m_suffix;
    WideString m_text;
    std::string m_language, m_completed;
    TTiffCompression m_tiffCompression = TTiffCompression::Deflate;

    std::vector<TSlot> m_slots;
    std::mutex m_lock;
    std::condition_variable m_order; // a picture finished, or the run was cancelled
    std::condition_variable m_news;  // for the calling thread
    std::deque<TEvent> m_events;
    std::set<std::string> m_given;
    std::size_t m_next = 0;
    int m_running = 0;
    int m_workers = 0;
    int m_computing = 0; // pictures taken and not yet done with the engine
    std::function<void(int)> m_jobsBusy;
    std::mutex m_tellingLock;
    bool m_cancel = false;
    bool m_stop = false;
    std::atomic<bool> m_cancelledFlag{false};
    std::exception_ptr m_escaped;
    int m_albumPercentage = -1; // while the album is made
    // The calling thread's own.
    std::size_t m_shown = ~std::size_t(0);
    std::size_t m_finishedShown = 0;
};

// Hides the progress on every way out.
class THideAtEnd {
public:
    explicit THideAtEnd(TBatchProgress& progress) : m_progress(progress) {}
    ~THideAtEnd() { m_progress.Hide(); }
    THideAtEnd(const THideAtEnd&) = delete;
    THideAtEnd& operator=(const THideAtEnd&) = delete;

private:
    TBatchProgress& m_progress;
};

// The album of the pictures written, on a worker (which gives its thumbnails
// to jobs threads); its failures are shown as messages and kept in the report.
void MakeAlbum(TBatchRun& run, const TParameters& parameters, const std::string& style, int jobs,
               const TBatchEnvironment& environment, TBatchReport& report)
{
    const fs::path templates =
        environment.TemplatesFolder.empty() ? DefaultTemplatesFolder() : environment.TemplatesFolder;
    run.OnWorkers(1, [&] {
        std::unique_ptr<TPageTemplate> page;
        try {
            page = std::make_unique<TPageTemplate>(style, templates);
        } catch (const std::exception&) {
            LogLine("Exception: Template directory structure is corrupted.");
            run.PostMessage("The installation is corrupted. Please re-install Lumetta.");
            report.AlbumFailure = "The installation is corrupted. Please re-install Lumetta.";
            return;
        }
        TAlbumWork work;
        work.Jobs = jobs;
        const std::size_t items = report.Written.size();
        work.ItemDone = [&run, items](int done) { run.SetAlbumProgress(static_cast<int>(100 * done / items)); };
        try {
            report.AlbumPage = page->GenerateAlbum(parameters.DestinationPath, report.Written, parameters.AlbumTitle,
                                                   parameters.IncludePictureInfo, work)
                                   .string();
        } catch (const std::exception& e) {
            run.PostMessage("Error occured while creating PhotoAlbum.");
            report.AlbumFailure = "Error occured while creating PhotoAlbum.";
            // Some reasons are blank by design; the others say what failed.
            if (!Trim(e.what()).empty())
                report.AlbumFailure += std::string(" (") + e.what() + ")";
        }
    });
}

} // namespace

bool ProcessPictures(const TParameters& parameters, const std::vector<std::string>& files, bool usePrefix,
                     const std::string& prefix, const std::string& suffix, const std::string& style, int sort,
                     int jobs, TBatchProgress& progress, TBatchReport& report, const TBatchEnvironment& environment)
{
    report = TBatchReport();
    if (files.empty())
        return true;
    jobs = std::max(jobs, 1);

    TBatchRun run(parameters, progress);
    progress.Show();
    THideAtEnd hide(progress);
    progress.ProcessEvents();

    std::vector<std::string> working = files;
    if (parameters.CreateAlbum) {
        run.Prepare(working, usePrefix, prefix, suffix, environment);
        try {
            if (sort == 0) {
                SortPictures(working, 0);
            } else {
                const std::vector<double> dates = run.Dates(jobs);
                if (run.Stopped())
                    return false;
                SortPicturesByDate(working, dates);
            }
        } catch (const std::exception&) {
            LogLine("Sorting error (MultiProcessor): " + std::to_string(sort));
        }
    }
    run.Prepare(working, usePrefix, prefix, suffix, environment);
    run.Enhance(jobs);
    run.Report(report);
    if (run.Stopped())
        return false;
    if (parameters.CreateAlbum) {
        report.AlbumAsked = true;
        MakeAlbum(run, parameters, style, jobs, environment, report);
    }
    return true;
}
