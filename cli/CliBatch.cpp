#include "CliBatch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "CliEngine.h"
#include "CliOptions.h"
#include "CliPictures.h"
#include "CliProgress.h"
#include "MultiProcessor.h"
#include "Pixelforge_TLB.h"
#include "SystemInfo.h"
#include "uLocalization.h"
#include "uLogging.h"

namespace fs = std::filesystem;

const char BatchHelp[] =
    "Usage: lumetta-cli batch FILE-OR-FOLDER... [options]\n"
    "\n"
    "Enhances every picture given (a folder stands for the pictures in it) and\n"
    "writes each result as a new file, by the batch rules of the program:\n"
    "  --dest DIR          write the results into DIR (default: beside each\n"
    "                      original, or the settings' destination)\n"
    "  --format F          same (keep each picture's format), jpeg or tiff\n"
    "                      (TIFF compressed with Deflate)\n"
    "  --overwrite         replace existing files (with --format same and no\n"
    "                      --dest: the originals themselves!); by default a\n"
    "                      taken name gets the prefix once more until it is free\n"
    "  --prefix P          the prefix for taken names (default LM-), or\n"
    "  --suffix S          a suffix put before the extension instead; neither may\n"
    "                      hold a path separator, \"..\" or a control character\n"
    "  --recursive         take the pictures of sub-folders too (without it they\n"
    "                      are skipped, and counted in a warning); with --dest\n"
    "                      all results go into DIR itself\n"
    "  --jobs N            enhance N pictures at once (default 1); the results\n"
    "                      are the same bytes whatever N is\n"
    "%s"
    "\n"
    "Each picture gets its own caption placeholders, orientation and camera data.\n"
    "A progress bar is shown on a terminal. Ctrl+C (or SIGTERM, SIGHUP) stops\n"
    "after the pictures in progress are written; a second one stops at once,\n"
    "leaving no partial file. Pictures that fail are listed at the end and do not\n"
    "stop the others; a picture whose enhancement stops at a step is not written\n"
    "at all (its original and any earlier result stay as they were). The log is\n"
    "%s.\n"
    "\n"
    "Exit codes: 0 every picture enhanced; 2 bad arguments or settings; 3 no\n"
    "pictures found; 4 the destination is not a writable folder; 5 the engine is\n"
    "missing; 11 some pictures failed; 130 stopped by Ctrl+C (143 by SIGTERM,\n"
    "129 by SIGHUP).\n";

namespace {

// The signal that asked the batch to stop, 0 while none did.
std::atomic<int> g_interrupted{0};

void OnInterrupt(int signalNumber)
{
    g_interrupted = signalNumber;
    // A second one ends the program at once.
    HandleStopSignals();
}

bool IsPictureFile(const fs::path& path)
{
    static const std::set<std::string> extensions = {
        ".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".png", ".bmp", ".pcx", ".nef", ".mrw", ".orf",
        ".raf", ".dcr",  ".srf", ".pef", ".x3f",  ".raw", ".crw", ".cr2", ".dng"};
    return extensions.count(LowerExtension(path)) > 0;
}

struct TBatchOptions {
    std::vector<std::string> Inputs;
    TSettingsOptions Settings;
    std::optional<std::string> Destination;
    std::optional<int> Format; // ImageFormat 0, 1, 2
    bool Overwrite = false;
    bool UsePrefix = true;
    std::string Prefix = "LM-";
    std::string Suffix = "-LM";
    bool Recursive = false;
    int Jobs = 1;
};

const TOptionSpec BatchOptions[] = {{"--dest", true},   {"--format", true}, {"--overwrite", false},
                                    {"--prefix", true}, {"--suffix", true}, {"--jobs", true},
                                    {"--recursive", false}};

// Why a prefix or suffix could put a name outside its folder, or empty.
std::string CheckNamePart(const std::string& option, const std::string& value)
{
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (value.find('/') != std::string::npos || value.find('\\') != std::string::npos
        || value.find("..") != std::string::npos || control)
        return option + " must not hold a path separator, \"..\" or a control character: \"" + value + "\"";
    return {};
}

std::string ParseOptions(const std::vector<std::string>& arguments, TBatchOptions& options)
{
    std::vector<TArgument> read;
    if (std::string problem = ReadArguments(arguments, BatchOptions, read); !problem.empty())
        return problem;
    bool prefixGiven = false;
    bool suffixGiven = false;
    for (const TArgument& argument : read) {
        std::string problem;
        const std::string& value = argument.Value;
        if (TakeSettingsOption(argument, options.Settings, problem)) {
            if (!problem.empty())
                return problem;
        } else if (argument.Name.empty()) {
            options.Inputs.push_back(value);
        } else if (argument.Name == "--overwrite") {
            options.Overwrite = true;
        } else if (argument.Name == "--recursive") {
            options.Recursive = true;
        } else if (argument.Name == "--dest") {
            options.Destination = value;
        } else if (argument.Name == "--format") {
            const char* const formats[] = {"same", "jpeg", "tiff"};
            const auto found = std::find(std::begin(formats), std::end(formats), value);
            if (found == std::end(formats))
                return "--format is same, jpeg or tiff, not \"" + value + "\"";
            options.Format = static_cast<int>(found - std::begin(formats));
        } else if (argument.Name == "--prefix" || argument.Name == "--suffix") {
            if (std::string wrong = CheckNamePart(argument.Name, value); !wrong.empty())
                return wrong;
            (argument.Name == "--prefix" ? options.Prefix : options.Suffix) = value;
            (argument.Name == "--prefix" ? prefixGiven : suffixGiven) = true;
        } else if (argument.Name == "--jobs") {
            const std::optional<int> jobs = ReadNumber(value, 1, 64);
            if (!jobs)
                return "--jobs needs a number from 1 to 64, not \"" + value + "\"";
            options.Jobs = *jobs;
        }
    }
    if (prefixGiven && suffixGiven)
        return "--prefix and --suffix cannot both be given";
    options.UsePrefix = !suffixGiven;
    if (options.Inputs.empty())
        return "batch needs pictures (see lumetta-cli batch --help)";
    return {};
}

// The files to enhance, in the order given; a folder gives its picture files
// sorted by name (with recursive, those of its sub-folders too, all sorted by
// their full names). skipped counts the sub-folders left out.
std::vector<fs::path> ListPictures(const std::vector<std::string>& inputs, bool recursive, std::size_t& skipped,
                                   std::string& problem)
{
    std::vector<fs::path> pictures;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (input == StandardStream) {
            problem = "batch reads no picture from standard input (use enhance - OUT)";
            return {};
        }
        if (fs::is_directory(input, ec)) {
            std::vector<std::string> found;
            std::error_code entryError; // an entry that cannot be looked at is left out
            auto take = [&](const fs::directory_entry& entry) {
                if (entry.is_regular_file(entryError) && IsPictureFile(entry.path()))
                    found.push_back(entry.path().string());
            };
            // Stepped with error codes: a folder that cannot be read ends its
            // walk instead of throwing.
            if (recursive) {
                for (fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec);
                     !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                    take(*it);
            } else {
                for (fs::directory_iterator it(input, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
                    if (it->is_directory(entryError))
                        ++skipped;
                    take(*it);
                }
            }
            SortPictures(found, 0);
            pictures.insert(pictures.end(), found.begin(), found.end());
        } else if (fs::exists(input, ec)) {
            pictures.emplace_back(input);
        } else {
            problem = "\"" + input + "\" does not exist";
            return {};
        }
    }
    return pictures;
}

// Why the results could not be written where they go, or empty: the
// destination folder, or with none the folder of each picture.
std::string CheckDestination(const TParameters& parameters, const std::vector<fs::path>& pictures)
{
    std::set<fs::path> folders;
    if (parameters.Destination == 1) {
        folders.insert(parameters.DestinationPath);
    } else if (parameters.Destination == 0) {
        for (const fs::path& picture : pictures)
            folders.insert(picture.has_parent_path() ? picture.parent_path() : fs::path("."));
    } else {
        folders.insert("/");
    }
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::file_status status = fs::status(folder, ec);
        if (!fs::exists(status))
            return "the destination folder \"" + folder.string() + "\" does not exist.";
        if (!fs::is_directory(status))
            return "the destination \"" + folder.string() + "\" is a file, not a folder.";
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            return "the destination folder \"" + folder.string() + "\" is not writable (" + std::strerror(errno) + ").";
    }
    return {};
}

// What the workers share: the next picture, the names taken, the failures.
class TBatch {
public:
    TBatch(const std::vector<fs::path>& pictures, const TBatchOptions& options, const TParameters& parameters,
           const WideString& text, const std::string& completed)
        : m_pictures(pictures), m_options(options), m_parameters(parameters), m_text(text), m_completed(completed)
    {
    }

    void Work()
    {
        for (;;) {
            if (g_interrupted)
                return;
            const std::size_t index = m_next.fetch_add(1);
            if (index >= m_pictures.size())
                return;
            Enhance(index);
        }
    }

    std::size_t Started() const { return std::min(m_next.load(), m_pictures.size()); }
    std::size_t Finished() const { return m_finished.load(); }
    std::string Current() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_current;
    }
    std::vector<std::pair<fs::path, std::string>> Failures() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_failures;
    }
    // What the loads left out (damaged metadata blocks), by picture.
    std::vector<std::pair<fs::path, std::string>> Warnings() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_warnings;
    }
    bool EngineMissing() const { return m_engineMissing; }

private:
    // The output name is chosen in the order the pictures were given; a name
    // another picture is still being written under counts as taken, so pictures
    // enhanced at once never share a name.
    fs::path ReserveName(const fs::path& picture)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_current = picture.filename().string();
        const fs::path name = MakeOutputFileName(m_parameters, picture, m_options.UsePrefix, m_options.Prefix,
                                                 m_options.Suffix, [this](const fs::path& path) {
                                                     std::error_code ec;
                                                     return m_reserved.count(path) > 0 || fs::exists(path, ec);
                                                 });
        m_reserved.insert(name);
        return name;
    }

    void Enhance(std::size_t index)
    {
        const fs::path& picture = m_pictures[index];
        LogLine("Info: Processing file " + picture.string());
        TPictureJob job;
        job.Input = picture;
        job.Parameters = m_text;
        job.Language = m_options.Settings.Language;
        job.Completed = m_completed;
        job.JpegQuality = JpegQuality(m_options.Settings, m_parameters);
        TPictureResult result;
        try {
            job.Output = ReserveName(picture);
            result = EnhanceFile(job, {});
        } catch (const EOutsideFolder& e) {
            result.Outcome = TOutcome::OutputFailed;
            result.Message = e.what();
        }

        std::lock_guard<std::mutex> guard(m_lock);
        switch (result.Outcome) {
        case TOutcome::Done:
            break;
        case TOutcome::InputFailed:
            LogLine("Invalid file format(MultiProcessor): " + picture.string());
            break;
        default:
            LogLine("Exception (MultiProcessor): [" + KindName(result.Outcome) + "] " + result.Message);
            break;
        }
        for (const std::string& warning : result.Warnings)
            m_warnings.emplace_back(picture, warning);
        if (result.Outcome != TOutcome::Done)
            m_failures.emplace_back(picture, result.Message);
        if (result.Outcome == TOutcome::EngineMissing)
            m_engineMissing = true;
        // A name nothing was written under is free again.
        if (result.Outcome != TOutcome::Done)
            m_reserved.erase(job.Output);
        ++m_finished;
    }

    static std::string KindName(TOutcome outcome)
    {
        switch (outcome) {
        case TOutcome::OutputFailed: return "EWriteError";
        case TOutcome::Incomplete: return "EStepFailed";
        default: return "EEngineFailure";
        }
    }

    const std::vector<fs::path>& m_pictures;
    const TBatchOptions& m_options;
    const TParameters& m_parameters;
    const WideString m_text;
    const std::string m_completed;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_finished{0};
    mutable std::mutex m_lock;
    std::set<fs::path> m_reserved;
    std::string m_current;
    std::vector<std::pair<fs::path, std::string>> m_failures;
    std::vector<std::pair<fs::path, std::string>> m_warnings;
    std::atomic<bool> m_engineMissing{false};
};

// Creates one engine object, so a damaged installation is found before any
// work, and tells the engine how many threads each picture may use: several
// pictures at once already keep the processors busy, and engines on fewer
// threads each spare themselves waiting on each other. The bytes are the same
// either way. A LUMETTA_THREADS of the user's wins. The count holds for the
// process, as long as the engine library stays loaded (lumetta-cli never
// unloads it).
bool PrepareEngine(int jobs, std::string& reason)
{
    TComPtr<IImageCleaner> cleaner;
    const HRESULT hr = CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive());
    if (Failed(hr)) {
        reason = ErrorMessage(hr);
        return false;
    }
    TComPtr<IEngineThreads> threads;
    if (jobs > 1 && !std::getenv("LUMETTA_THREADS")
        && Succeeded(cleaner->QueryInterface(IID_IEngineThreads, threads.Receive())))
        threads->SetThreadCount(std::max(1, WorkerThreadCount() / jobs));
    return true;
}

std::string ProgressText(const TBatch& batch, std::size_t total, double elapsed)
{
    const std::size_t done = batch.Finished();
    const int width = 20;
    const int filled = total ? static_cast<int>(width * done / total) : width;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    char head[64];
    std::snprintf(head, sizeof head, "[%zu/%zu] %s ", done, total, bar.c_str());
    std::string text = head + ClockText(elapsed);
    if (done > 0 && done < total)
        text += ", " + ClockText(elapsed / static_cast<double>(done) * static_cast<double>(total - done)) + " left";
    if (g_interrupted)
        return text + "  stopping after the pictures in progress...";
    return text + "  " + batch.Current();
}

} // namespace

int BatchCommand(const std::vector<std::string>& arguments)
{
    if (AsksForHelp(arguments)) {
        std::printf(BatchHelp, SettingsOptionsHelp, LogFileName().c_str());
        return ecSuccess;
    }
    TBatchOptions options;
    if (const std::string problem = ParseOptions(arguments, options); !problem.empty())
        return Fail(ecUsage, problem);
    TParameters parameters;
    if (const std::string problem = BuildParameters(options.Settings, parameters); !problem.empty())
        return Fail(ecUsage, problem);
    if (options.Destination) {
        parameters.Destination = 1;
        parameters.DestinationPath = *options.Destination;
    }
    if (options.Format)
        parameters.ImageFormat = static_cast<std::uint8_t>(*options.Format);
    if (options.Overwrite)
        parameters.OverwriteFiles = true;
    if (const std::string problem = UseLanguage(options.Settings.Language); !problem.empty())
        return Fail(ecUsage, problem);

    std::string problem;
    std::size_t skipped = 0;
    const std::vector<fs::path> pictures = ListPictures(options.Inputs, options.Recursive, skipped, problem);
    if (!problem.empty())
        return Fail(ecUsage, problem);
    if (const std::string wrong = CheckDestination(parameters, pictures); !wrong.empty())
        return Fail(ecOutput, wrong);
    if (skipped > 0)
        Warn(std::to_string(skipped) + (skipped == 1 ? " sub-folder was" : " sub-folders were")
             + " skipped (--recursive takes their pictures too)");
    if (pictures.empty())
        return Fail(ecInput, "no pictures found.");

    CreateLogFile();
    LogLine("lumetta-cli batch of " + std::to_string(pictures.size()) + " pictures, " + std::to_string(options.Jobs)
            + " at once");
    std::string reason;
    if (!PrepareEngine(options.Jobs, reason))
        return Fail(ecEngineMissing, EngineMissingMessage(reason));

    WideString text;
    try {
        text = parameters.ToText(psBoth);
    } catch (const std::exception& e) {
        return Fail(ecStartRefused, std::string("cannot prepare the settings: ") + e.what());
    }
    TBatch batch(pictures, options, parameters, text, Locale().Translate("Completed"));

    HandleStopSignals(OnInterrupt);

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const int jobs = std::min<int>(options.Jobs, static_cast<int>(std::max<std::size_t>(pictures.size(), 1)));
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&batch] { batch.Work(); });

    TProgressLine progress;
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (batch.Finished() < pictures.size() && !(g_interrupted && batch.Finished() == batch.Started())) {
        progress.Show(ProgressText(batch, pictures.size(), elapsed()));
        std::this_thread::sleep_for(std::chrono::milliseconds(progress.Enabled() ? 200 : 20));
    }
    for (std::thread& worker : workers)
        worker.join();
    progress.Show(ProgressText(batch, pictures.size(), elapsed()));
    progress.Finish();
    HandleStopSignals();

    for (const auto& [picture, warning] : batch.Warnings())
        std::fprintf(stderr, "lumetta-cli: warning: %s: %s\n", picture.c_str(), warning.c_str());
    const auto failures = batch.Failures();
    const std::size_t enhanced = batch.Finished() - failures.size();
    for (const auto& [picture, message] : failures)
        std::fprintf(stderr, "lumetta-cli: %s: %s\n", picture.c_str(), message.c_str());
    if (g_interrupted) {
        return Fail(ecInterrupted + g_interrupted, "stopped: " + std::to_string(enhanced) + " of " + std::to_string(pictures.size())
                                       + " pictures enhanced.");
    }
    if (!failures.empty()) {
        return Fail(batch.EngineMissing() ? ecEngineMissing : ecSomeFailed,
                    std::to_string(failures.size()) + " of " + std::to_string(pictures.size())
                        + " pictures could not be enhanced (listed above; details in " + LogFileName().string() + ").");
    }
    if (progress.Enabled())
        std::fprintf(stderr, "Enhanced %zu pictures in %s.\n", enhanced, ClockText(elapsed()).c_str());
    return ecSuccess;
}
