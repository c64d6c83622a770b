/*
 * Implements the enhance command. It parses IN, OUT and the options, then checks the language, the
 * settings, whether IN and OUT are one file, and whether OUT can be written. Only after all these
 * checks does it create the log and hand a TPictureJob to EnhanceFile, with a callback that draws
 * percentage and status on a progress line. Each EnhanceFile outcome maps to an exit code. For
 * incomplete or cancelled runs, the message is extended with the last engine failure found in the
 * log.
 */
#include "CliEnhance.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "CliOptions.h"
#include "EnhanceFile.h"
#include "CliProgress.h"
#include "FileUtils.h"
#include "uLocalization.h"
#include "uLogging.h"

namespace fs = std::filesystem;

// This text is a printf format. The first %s receives SettingsOptionsHelp and the second the log
// file's name, so any literal percent sign added here must be doubled.
const char EnhanceHelp[] =
    "Usage: lumetta-cli enhance IN OUT [options]\n"
    "\n"
    "Enhances the picture IN and writes the result to OUT, in the format of OUT's\n"
    "extension. OUT is written to a temporary file beside it and renamed into\n"
    "place, so a failed run never leaves half a file or harms an existing OUT.\n"
    "IN - reads the picture from standard input, OUT - writes the result to\n"
    "standard output.\n"
    "\n"
    "IN may be a JPEG, TIFF, PNG, BMP, PCX or camera RAW picture; OUT may be\n"
    ".jpg, .tif, .png or .bmp (TIFF compressed with Deflate). The camera data of\n"
    "IN (EXIF, colour profile) is carried into OUT; with auto-rotation on, every\n"
    "orientation (the mirrored ones too) ends upright and is saved as 1. Caption\n"
    "placeholders ({C} the copyright sign, {F} IN's name, {D} its date) are\n"
    "filled in from IN.\n"
    "\n"
    "The settings start from the defaults (levels with colour correction, noise\n"
    "removal, resize to fit 800 x 600, auto-rotation, saturation, shadows,\n"
    "vignette, sharpening, frame), then:\n"
    "%s"
    "  --orientation N     the picture's EXIF orientation code, 0 to 8 (1\n"
    "                      upright; 0 none); default: the one IN's EXIF data gives\n"
    "  --format F          with OUT -: jpeg, tiff, png or bmp (default: IN's)\n"
    "  --overwrite         allow OUT to be IN itself\n"
    "\n"
    "Progress is shown on a terminal. The engine's log, created anew at each\n"
    "start, is %s\n"
    "(beside the program, or in ~/.local/state/lumetta when the program's\n"
    "folder cannot be written).\n"
    "\n"
    "Exit codes: 0 done; 2 bad arguments or settings; 3 IN cannot be read;\n"
    "4 OUT cannot be written; 5 the engine is missing (installation damaged);\n"
    "6 the engine refused the picture; 10 a step failed: nothing was written, and\n"
    "the message names the step, the reason and the log.\n";

namespace {

// The boolean marks options that take a value: --orientation and --format do, while --overwrite is
// a bare flag.
const TOptionSpec EnhanceOptions[] = {{"--orientation", true}, {"--format", true}, {"--overwrite", false}};

struct TEnhanceOptions {
    fs::path Input;
    fs::path Output;
    TSettingsOptions Settings;
    // Empty means no --orientation was given, and the job keeps its own default.
    std::optional<int> Orientation; // else IN's own
    std::string Format;             // for OUT -
    bool Overwrite = false;
};

// Returns an empty string on success, otherwise the message to show. Settings options are offered
// to TakeSettingsOption first, so it claims an argument before this command's own names are
// compared. Arguments without a name are positional, and there must be exactly two.
std::string ParseOptions(const std::vector<std::string>& arguments, TEnhanceOptions& options)
{
    std::vector<TArgument> read;
    if (std::string problem = ReadArguments(arguments, EnhanceOptions, read); !problem.empty())
        return problem;
    std::vector<std::string> positional;
    for (const TArgument& argument : read) {
        std::string problem;
        if (TakeSettingsOption(argument, options.Settings, problem)) {
            if (!problem.empty())
                return problem;
        } else if (argument.Name.empty()) {
            positional.push_back(argument.Value);
        } else if (argument.Name == "--orientation") {
            // An empty result from ReadNumber, for text outside 0 to 8 or not a number, becomes a
            // usage error.
            options.Orientation = ReadNumber(argument.Value, 0, 8);
            if (!options.Orientation)
                return "--orientation needs a number from 0 to 8, not \"" + argument.Value + "\"";
        } else if (argument.Name == "--format") {
            // PictureExtensionOf yields an empty string for a name it does not know.
            options.Format = PictureExtensionOf(argument.Value);
            if (options.Format.empty())
                return "--format is jpeg, tiff, png or bmp, not \"" + argument.Value + "\"";
        } else if (argument.Name == "--overwrite") {
            options.Overwrite = true;
        }
    }
    if (positional.size() != 2)
        return "enhance needs IN and OUT (see lumetta-cli enhance --help)";
    options.Input = positional[0];
    options.Output = positional[1];
    // A file OUT takes its format from its extension, so --format is accepted only when OUT is
    // standard output.
    if (!options.Format.empty() && options.Output != StandardStream)
        return "--format is for OUT - only; a file's format is its extension";
    return {};
}

// Whether OUT names the file IN is, also through another path or a link.
bool SameFile(const fs::path& input, const fs::path& output)
{
    // A standard stream never counts as the same file, so "enhance - -" passes this check.
    if (input == StandardStream || output == StandardStream)
        return false;
    std::error_code ec;
    // With an error_code, equivalent returns false when OUT does not exist yet or cannot be
    // checked, so a new OUT is never mistaken for IN.
    return fs::equivalent(input, output, ec);
}

// The engine's reason for the failed step: the last failure the run logged.
std::string LoggedReason()
{
    std::string log;
    // Any failure to read the log yields an empty reason, and the final message then simply leaves
    // the reason out.
    try {
        log = ReadFileText(LogFileName());
    } catch (const std::exception&) {
        return {};
    }
    const std::string marker = "Exception (CleaningThread): ";
    // rfind picks the last marker, so the most recent failure in the log wins.
    const std::size_t at = log.rfind(marker);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + marker.size();
    // If the reason ends the log without a newline, find_first_of returns npos. The huge length
    // npos - start is then clamped by substr to the end of the text.
    return log.substr(start, log.find_first_of("\r\n", start) - start);
}

} // namespace

int EnhanceCommand(const std::vector<std::string>& arguments)
{
    if (AsksForHelp(arguments)) {
        // Fills the two %s of EnhanceHelp in order: first the settings options, then the log path.
        std::printf(EnhanceHelp, SettingsOptionsHelp, LogFileName().c_str());
        return ecSuccess;
    }
    TEnhanceOptions options;
    if (const std::string problem = ParseOptions(arguments, options); !problem.empty())
        return Fail(ecUsage, problem);
    if (const std::string problem = UseLanguage(options.Settings.Language); !problem.empty())
        return Fail(ecUsage, problem);
    TParameters parameters;
    if (const std::string problem = BuildParameters(options.Settings, parameters); !problem.empty())
        return Fail(ecUsage, problem);
    // The same-file check runs only after the arguments and settings are valid, and --overwrite
    // lifts it.
    if (SameFile(options.Input, options.Output) && !options.Overwrite)
        return Fail(ecUsage, "OUT \"" + options.Output.string() + "\" is IN itself; give --overwrite to replace it");
    std::string reason;
    // Writability is checked up front only for a file OUT; standard output is not checked.
    if (options.Output != StandardStream && !CanWrite(options.Output, reason))
        return Fail(ecOutput, "cannot write \"" + options.Output.string() + "\": " + reason + ".");

    CreateLogFile();
    LogLine("lumetta-cli enhance " + options.Input.string() + " " + options.Output.string());

    TPictureJob job;
    job.Input = options.Input;
    job.Output = options.Output;
    job.OutputFormat = options.Format;
    // Parsing kept the value within 0 to 8, so it fits in int8_t.
    if (options.Orientation)
        job.Orientation = static_cast<std::int8_t>(*options.Orientation);
    job.Language = options.Settings.Language;
    job.JpegQuality = JpegQuality(options.Settings, parameters);
    // Turning the settings into text can throw. That failure is reported with the start-refused
    // exit code.
    try {
        job.Parameters = parameters.ToText(psBoth);
    } catch (const std::exception& e) {
        return Fail(ecStartRefused, std::string("cannot prepare the settings: ") + e.what());
    }
    // The run's texts are in its language; so is the word for a finished run.
    job.Completed = Locale().Translate("Completed");

    TProgressLine progress;
    // "[%3d%%] " pads the percentage to three places, for example 5 becomes "[  5%] ". Sixteen
    // bytes hold even the longest int: 11 characters plus 4, plus the terminator.
    const TPictureResult result = EnhanceFile(job, [&](int percentage, const WideString& status) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "[%3d%%] ", percentage);
        progress.Show(percent + WideToUtf8(status));
    });
    // The progress line is finished before any warning is printed.
    progress.Finish();
    for (const std::string& warning : result.Warnings)
        std::fprintf(stderr, "lumetta-cli: warning: \"%s\": %s\n", job.Input.c_str(), warning.c_str());

    // Incomplete and Cancelled leave the switch and fall through to the log-based message below;
    // every other outcome returns here.
    switch (result.Outcome) {
    case TOutcome::Done:
        return ecSuccess;
    case TOutcome::InputFailed:
        return Fail(ecInput, result.Message);
    case TOutcome::OutputFailed:
    case TOutcome::OverwriteRefused:
        return Fail(ecOutput, result.Message);
    case TOutcome::EngineMissing:
        return Fail(ecEngineMissing, result.Message);
    case TOutcome::StartRefused:
    case TOutcome::SettingsFailed:
        return Fail(ecStartRefused, result.Message);
    case TOutcome::Incomplete:
    case TOutcome::Cancelled:
        break;
    }
    const fs::path log = LogFileName();
    std::error_code ec;
    const std::string why = LoggedReason();
    // For a message "M" and logged reason "R", this gives "M: R; nothing was written. The log: "
    // followed by the path. When no log exists, a note replaces the path.
    return Fail(ecIncomplete, result.Message + (why.empty() ? std::string() : ": " + why) + "; nothing was written. The log: "
                                  + (fs::exists(log, ec) ? log.string() : std::string("(no log file could be created)")));
}
