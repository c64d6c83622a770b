/*
 * Runs the batch command of lumetta-cli: reads its options, turns the named files and folders into
 * a list of pictures, and hands them to ProcessPictures with a terminal progress bar. The
 * command's report then becomes an exit code. The checks run in a fixed order, each using what the
 * one before produced: parameters from the settings, then the batch options over them, the picture
 * list, the destination, the album style and the engine, all before any picture is touched. The
 * signal handler and the progress object share g_interrupted, which the first stop signal sets.
 * Through Stopping, the progress passes it on to ProcessPictures, and the final exit code adds the
 * signal's number.
 */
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

#include "EngineClient.h"
#include "CliOptions.h"
#include "EnhanceFile.h"
#include "CliProgress.h"
#include "MultiProcessor.h"
#include "Pixelforge_TLB.h"
#include "Thumbnailer.h"
#include "uLocalization.h"
#include "uLogging.h"

namespace fs = std::filesystem;

// A printf format with three %s, filled in BatchCommand with the installed styles, the settings
// options' help and the log file name, in that order; a literal percent sign here would have to be
// doubled.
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
    "  --album             make a photo album of the results in the destination\n"
    "                      folder (needs --dest; implies --format jpeg unless\n"
    "                      --format is given); its page is printed at the end\n"
    "  --style NAME        the album's style (default Default); installed: %s\n"
    "  --title TEXT        the album's title\n"
    "  --sort name|date    the album's order: by file name (default) or by the\n"
    "                      pictures' dates\n"
    "  --info              show each picture's camera data in the album\n"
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
    "missing; 11 some pictures failed; 12 every picture enhanced, but the album\n"
    "could not be made; 130 stopped by Ctrl+C (143 by SIGTERM, 129 by SIGHUP).\n";

namespace {

// The signal that asked the batch to stop, 0 while none did.
std::atomic<int> g_interrupted{0};

// Runs as a signal handler and only stores the number, which Stopping, Draw and the final exit
// code read; a later signal overwrites it.
void OnInterrupt(int signalNumber)
{
    g_interrupted = signalNumber;
    // A second one ends the program at once.
    HandleStopSignals();
}

bool IsPictureFile(const fs::path& path)
{
    // Built once and compared with LowerExtension of the path; a file with any other extension, or
    // none, is left out of folder listings.
    static const std::set<std::string> extensions = {
        ".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".png", ".bmp", ".pcx", ".nef", ".mrw", ".orf",
        ".raf", ".dcr",  ".srf", ".pef", ".x3f",  ".raw", ".crw", ".cr2", ".dng"};
    return extensions.count(LowerExtension(path)) > 0;
}

// Options as given on the command line; an empty optional means the option was absent and the
// value built from the settings stays.
struct TBatchOptions {
    std::vector<std::string> Inputs;
    TSettingsOptions Settings;
    std::optional<std::string> Destination;
    // Index into same, jpeg, tiff as parsed from --format, later copied into
    // parameters.ImageFormat.
    std::optional<int> Format; // ImageFormat 0, 1, 2
    bool Overwrite = false;
    // False only when --suffix was given; Prefix and Suffix both keep their defaults, and this
    // flag picks the one in use.
    bool UsePrefix = true;
    std::string Prefix = "LM-";
    std::string Suffix = "-LM";
    bool Recursive = false;
    int Jobs = 1;
    bool Album = false;
    std::string Style = "Default";
    std::optional<std::string> Title;
    bool SortByDate = false;
    bool Info = false;
};

const TOptionSpec BatchOptions[] = {{"--dest", true},   {"--format", true}, {"--overwrite", false},
                                    {"--prefix", true}, {"--suffix", true}, {"--jobs", true},
                                    {"--recursive", false}, {"--album", false},  {"--style", true},
                                    {"--title", true},      {"--sort", true},   {"--info", false}};

// Why a prefix or suffix could put a name outside its folder, or empty.
std::string CheckNamePart(const std::string& option, const std::string& value)
{
    // Control characters are bytes below 0x20 and 0x7F; the cast keeps bytes above 0x7F, negative
    // as a signed char, from counting as control.
    const bool control = std::any_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    // Any "..", not only a whole name part, is refused, so "a..b" fails as well as "../x"; an
    // empty value passes.
    if (value.find('/') != std::string::npos || value.find('\\') != std::string::npos
        || value.find("..") != std::string::npos || control)
        return option + " must not hold a path separator, \"..\" or a control character: \"" + value + "\"";
    return {};
}

// Returns the first problem found, or empty when the options are complete; options is filled as
// the arguments are read.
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
        // Settings options shared with other commands are taken first; TakeSettingsOption returns
        // true for those it knows, with problem set when the value is bad.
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
            // A value option given twice keeps the last value.
            options.Destination = value;
        } else if (argument.Name == "--format") {
            const char* const formats[] = {"same", "jpeg", "tiff"};
            const auto found = std::find(std::begin(formats), std::end(formats), value);
            if (found == std::end(formats))
                return "--format is same, jpeg or tiff, not \"" + value + "\"";
            // The position in the list is the format number: same 0, jpeg 1, tiff 2.
            options.Format = static_cast<int>(found - std::begin(formats));
        } else if (argument.Name == "--prefix" || argument.Name == "--suffix") {
            if (std::string wrong = CheckNamePart(argument.Name, value); !wrong.empty())
                return wrong;
            (argument.Name == "--prefix" ? options.Prefix : options.Suffix) = value;
            (argument.Name == "--prefix" ? prefixGiven : suffixGiven) = true;
        } else if (argument.Name == "--album") {
            options.Album = true;
        } else if (argument.Name == "--style") {
            options.Style = value;
        } else if (argument.Name == "--title") {
            options.Title = value;
        } else if (argument.Name == "--info") {
            options.Info = true;
        } else if (argument.Name == "--sort") {
            if (value != "name" && value != "date")
                return "--sort is name or date, not \"" + value + "\"";
            options.SortByDate = value == "date";
        } else if (argument.Name == "--jobs") {
            const std::optional<int> jobs = ReadNumber(value, 1, 64);
            if (!jobs)
                return "--jobs needs a number from 1 to 64, not \"" + value + "\"";
            options.Jobs = *jobs;
        }
    }
    // Checked after the loop, so the order in which the two were given does not matter.
    if (prefixGiven && suffixGiven)
        return "--prefix and --suffix cannot both be given";
    // The prefix stays in use unless a suffix was given, including when neither was.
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
        // Standard input is refused at once, whatever inputs come after it.
        if (input == StandardStream) {
            problem = "batch reads no picture from standard input (use enhance - OUT)";
            return {};
        }
        // With an error code an unreadable path does not throw; is_directory is then false and the
        // input is tried as a file.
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
                // skip_permission_denied passes over sub-folders that cannot be opened; any other
                // error sets ec and ends the walk, keeping what was found so far and reporting no
                // problem.
                for (fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec);
                     !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                    take(*it);
            } else {
                for (fs::directory_iterator it(input, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
                    // Sub-folders are only counted here; the recursive walk enters them instead.
                    if (it->is_directory(entryError))
                        ++skipped;
                    take(*it);
                }
            }
            // Each folder's pictures are sorted on their own and appended, so the order of the
            // inputs is kept between folders.
            SortPictures(found, 0);
            pictures.insert(pictures.end(), found.begin(), found.end());
        } else if (fs::exists(input, ec)) {
            pictures.emplace_back(input);
        } else {
            // One missing input stops the whole listing, and an empty list goes back with the
            // problem.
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
    // A set, so a folder shared by many pictures is checked once.
    std::set<fs::path> folders;
    if (parameters.Destination == 1) {
        // Destination 1 is a chosen folder and 0 the folder of each picture; any other value
        // checks "/".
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
        // When status fails, ec holds the reason and the status does not count as existing, so an
        // unreachable folder is reported as missing.
        if (!fs::exists(status))
            return "the destination folder \"" + folder.string() + "\" does not exist.";
        if (!fs::is_directory(status))
            return "the destination \"" + folder.string() + "\" is a file, not a folder.";
        // W_OK is needed to create files and X_OK to enter the folder; errno from access fills the
        // message.
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            return "the destination folder \"" + folder.string() + "\" is not writable (" + std::strerror(errno) + ").";
    }
    return {};
}

// The installed album styles, one per line of ListAlbumStyles; none when the
// Templates folder cannot be listed.
std::vector<std::string> AlbumStyles()
{
    std::vector<std::string> styles;
    std::string list;
    try {
        // Any exception from the listing means no styles rather than a failure of the command.
        list = ListAlbumStyles();
    } catch (const std::exception&) {
        return styles;
    }
    // Splits at each CRLF: "Default\r\nDark" gives Default and Dark; the last piece needs no CRLF,
    // and a CRLF at the very end adds no empty style.
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = list.find("\r\n", start);
        styles.push_back(list.substr(start, end - start));
        start = end == std::string::npos ? list.size() : end + 2;
    }
    return styles;
}

std::string StyleList()
{
    std::string text;
    // Joined with ", "; with none installed the help shows "none installed".
    for (const std::string& style : AlbumStyles())
        text += (text.empty() ? "" : ", ") + style;
    return text.empty() ? "none installed" : text;
}

// Creates one engine object, so a damaged installation is found before any work.
bool EngineCreatable(std::string& reason)
{
    TComPtr<IImageCleaner> cleaner;
    // The object is not used further; creating it is the whole test, and reason is set only on
    // failure.
    const HRESULT hr = CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive());
    if (Failed(hr))
        reason = ErrorMessage(hr);
    return Succeeded(hr);
}

// The terminal's side of a batch: a bar with the pictures done, the time
// taken and left, and the picture started last.
class TTerminalProgress : public TBatchProgress {
public:
    // Restarts the clock when the batch shows its progress; m_start is also set at construction,
    // so Elapsed works before Show.
    void Show() override { m_start = std::chrono::steady_clock::now(); }
    void Hide() override
    {
        // Drawing once more shows the final count before the line is closed.
        Draw();
        m_line.Finish();
    }
    // Status text and bar positions are ignored: the bar is drawn from the counts given to
    // PictureFinished.
    void SetStatus(const std::string&) override {}
    void SetBarMax(int) override {}
    void SetBar(int) override {}
    void ProcessEvents() override { Draw(); }
    // Never cancels; a stop comes only through Stopping, after the first signal.
    bool Cancelled() override { return false; }
    bool Stopping() override { return g_interrupted != 0; }
    void Message(const std::string& text) override
    {
        // The progress line is finished first, so the warning starts on a line of its own instead
        // of mixing with the bar.
        m_line.Finish();
        Warn(text);
    }
    void PictureStarted(std::size_t, const std::string& path) override
    {
        m_current = fs::path(path).filename().string();
    }
    void PictureFinished(std::size_t finished, std::size_t total) override
    {
        m_done = finished;
        m_total = total;
    }
    bool Enabled() const { return m_line.Enabled(); }
    double Elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    void Draw()
    {
        const int width = 20;
        // Whole-number share of 20 marks: 5 of 20 done gives 20 * 5 / 20 = 5 marks; with no total,
        // none.
        const int filled = m_total ? static_cast<int>(width * m_done / m_total) : 0;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        char head[64];
        std::snprintf(head, sizeof head, "[%zu/%zu] %s ", m_done, m_total, bar.c_str());
        const double elapsed = Elapsed();
        std::string text = head + ClockText(elapsed);
        // The time left assumes each remaining picture takes the average so far: 30 s for 5 of 20
        // gives 6 s each, 90 s left; it is left out before the first picture and at the end.
        if (m_done > 0 && m_done < m_total)
            text += ", " + ClockText(elapsed / static_cast<double>(m_done) * static_cast<double>(m_total - m_done))
                    + " left";
        // After a stop signal the tail says the batch is stopping instead of naming the picture
        // started last.
        m_line.Show(text + (g_interrupted ? "  stopping after the pictures in progress..." : "  " + m_current));
    }

    TProgressLine m_line;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::size_t m_done = 0;
    std::size_t m_total = 0;
    std::string m_current;
};

} // namespace

int BatchCommand(const std::vector<std::string>& arguments)
{
    if (AsksForHelp(arguments)) {
        // The style list is read when the help is asked for, so it shows what is installed at that
        // moment.
        std::printf(BatchHelp, StyleList().c_str(), SettingsOptionsHelp, LogFileName().c_str());
        return ecSuccess;
    }
    TBatchOptions options;
    if (const std::string problem = ParseOptions(arguments, options); !problem.empty())
        return Fail(ecUsage, problem);
    TParameters parameters;
    // Parameters come from the settings first; the batch options below override them.
    if (const std::string problem = BuildParameters(options.Settings, parameters); !problem.empty())
        return Fail(ecUsage, problem);
    if (options.Destination) {
        parameters.Destination = 1;
        parameters.DestinationPath = *options.Destination;
    }
    if (options.Album) {
        parameters.CreateAlbum = true;
        // The album shows its pictures in a browser, which reads JPEG.
        if (!options.Format)
            options.Format = 1;
    }
    if (options.Title)
        parameters.AlbumTitle = *options.Title;
    if (options.Info)
        parameters.IncludePictureInfo = true;
    // The check reads the parameters, so a destination folder from the settings satisfies it as
    // well as --dest.
    if (parameters.CreateAlbum && (parameters.Destination != 1 || parameters.DestinationPath.empty()))
        return Fail(ecUsage, "the album needs a destination folder (--dest DIR)");
    // Applied after the album's default, so the album gets JPEG unless --format was given.
    if (options.Format)
        parameters.ImageFormat = static_cast<std::uint8_t>(*options.Format);
    // The quality is worked out after the format is settled, from the settings and the parameters
    // as they now stand.
    parameters.JPEGQuality = JpegQuality(options.Settings, parameters);
    if (options.Overwrite)
        parameters.OverwriteFiles = true;
    if (const std::string problem = UseLanguage(options.Settings.Language); !problem.empty())
        return Fail(ecUsage, problem);

    std::string problem;
    std::size_t skipped = 0;
    const std::vector<fs::path> pictures = ListPictures(options.Inputs, options.Recursive, skipped, problem);
    if (!problem.empty())
        return Fail(ecUsage, problem);
    // Runs before the empty-list check, so a bad destination is reported even when no pictures
    // were found.
    if (const std::string wrong = CheckDestination(parameters, pictures); !wrong.empty())
        return Fail(ecOutput, wrong);
    // The warning comes before the no-pictures failure, so a folder holding only sub-folders tells
    // why nothing was found.
    if (skipped > 0)
        Warn(std::to_string(skipped) + (skipped == 1 ? " sub-folder was" : " sub-folders were")
             + " skipped (--recursive takes their pictures too)");
    if (pictures.empty())
        return Fail(ecInput, "no pictures found.");
    // Without any styles the album fails on its own, saying the installation is damaged.
    if (const std::vector<std::string> styles = AlbumStyles();
        parameters.CreateAlbum && !styles.empty()
        && std::find(styles.begin(), styles.end(), options.Style) == styles.end()) {
        Warn("there is no album style \"" + options.Style + "\"; the album uses the style Default (installed: "
             + StyleList() + ")");
        // Falls back to Default only when some styles are installed and the named one is not among
        // them.
        options.Style = "Default";
    }

    // The log is created only after all arguments have passed their checks.
    CreateLogFile();
    LogLine("lumetta-cli batch of " + std::to_string(pictures.size()) + " pictures, " + std::to_string(options.Jobs)
            + " at once");
    std::string reason;
    // Checked before any picture, so a missing engine fails with its own code instead of failing
    // every picture.
    if (!EngineCreatable(reason))
        return Fail(ecEngineMissing, EngineMissingMessage(reason));
    TProcessorSharing sharing(options.Jobs);

    try {
        // The text is discarded: the call shows before any work whether the settings can be turned
        // into text, and ends with ecStartRefused if not.
        parameters.ToText(psBoth);
    } catch (const std::exception& e) {
        return Fail(ecStartRefused, std::string("cannot prepare the settings: ") + e.what());
    }
    std::vector<std::string> files;
    for (const fs::path& picture : pictures)
        files.push_back(picture.string());

    // The handler is installed only around ProcessPictures and removed on both ways out, the
    // exception and the normal return.
    HandleStopSignals(OnInterrupt);
    TTerminalProgress progress;
    TBatchReport report;
    TBatchEnvironment environment;
    environment.Language = options.Settings.Language;
    environment.JobsBusy = sharing.JobsBusy();
    try {
        ProcessPictures(parameters, files, options.UsePrefix, options.Prefix, options.Suffix, options.Style,
                        options.SortByDate ? 1 : 0, options.Jobs, progress, report, environment);
    } catch (const std::exception& e) {
        HandleStopSignals();
        const std::string message = e.what();
        return Fail(ecStartRefused,
                    message.rfind("cannot prepare", 0) == 0 ? message : "cannot prepare the settings: " + message);
    }
    HandleStopSignals();

    for (const auto& [picture, warning] : report.Warnings)
        std::fprintf(stderr, "lumetta-cli: warning: %s: %s\n", picture.c_str(), warning.c_str());
    for (const auto& [picture, message] : report.Failures)
        std::fprintf(stderr, "lumetta-cli: %s: %s\n", picture.c_str(), message.c_str());
    // The album page goes to standard output, apart from the warnings and failures on standard
    // error.
    if (!report.AlbumPage.empty())
        std::printf("%s\n", report.AlbumPage.c_str());
    const std::string total = std::to_string(pictures.size());
    // A stop signal outranks failures and the album: the code is ecInterrupted plus the signal
    // number, as in the help's 130 for Ctrl+C, whose SIGINT is 2.
    if (g_interrupted)
        return Fail(ecInterrupted + g_interrupted,
                    "stopped: " + std::to_string(report.Written.size()) + " of " + total + " pictures enhanced.");
    if (!report.Failures.empty()) {
        // Failures give ecSomeFailed, or ecEngineMissing when the report marks the engine missing;
        // a failed album is only mentioned in the message here.
        return Fail(report.EngineMissing ? ecEngineMissing : ecSomeFailed,
                    std::to_string(report.Failures.size()) + " of " + total
                        + " pictures could not be enhanced (listed above; details in " + LogFileName().string() + ")"
                        + (report.AlbumFailure.empty() ? "." : "; the album was not made either."));
    }
    // The album's own exit code is used only when every picture was enhanced.
    if (!report.AlbumFailure.empty())
        return Fail(ecAlbumFailed, "the pictures were enhanced, but the album was not made: " + report.AlbumFailure);
    // The summary is printed only when the progress line is shown on a terminal.
    if (progress.Enabled())
        std::fprintf(stderr, "Enhanced %zu pictures in %s.\n", report.Written.size(), ClockText(progress.Elapsed()).c_str());
    return ecSuccess;
}
