#include "CliEnhance.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "CliOptions.h"
#include "CliPictures.h"
#include "CliProgress.h"
#include "uLocalization.h"
#include "uLogging.h"

namespace fs = std::filesystem;

const char EnhanceHelp[] =
    "Usage: lumetta-cli enhance IN OUT [options]\n"
    "\n"
    "Enhances the picture IN and writes the result to OUT, in the format of OUT's\n"
    "extension. OUT is written to a temporary file beside it and renamed into\n"
    "place, so a failed run never leaves half a file or harms an existing OUT.\n"
    "\n"
    "IN may be a JPEG, TIFF, PNG, BMP, PCX or camera RAW picture; OUT may be\n"
    ".jpg, .tif, .png or .bmp. The camera data of IN (EXIF, colour profile) is\n"
    "carried into OUT; with auto-rotation on, a picture the engine turned upright\n"
    "is saved with orientation 1. Caption placeholders ({C} the copyright sign,\n"
    "{F} IN's name, {D} its date) are filled in from IN.\n"
    "\n"
    "The settings start from the defaults (levels with colour correction, noise\n"
    "removal, resize to fit 800 x 600, auto-rotation, saturation, shadows,\n"
    "vignette, sharpening, frame), then:\n"
    "%s"
    "  --orientation N     the picture's orientation code (1 upright, 3, 6, 8\n"
    "                      turned); default: the one IN's EXIF data gives\n"
    "\n"
    "Progress is shown on a terminal. The engine's log, created anew at each\n"
    "start, is %s\n"
    "(beside the program, or in ~/.local/state/lumetta when the program's\n"
    "folder cannot be written).\n"
    "\n"
    "Exit codes: 0 done; 2 bad arguments or settings; 3 IN cannot be read;\n"
    "4 OUT cannot be written; 5 the engine is missing (installation damaged);\n"
    "6 the engine refused the picture; 10 a step failed: OUT holds the picture as\n"
    "far as it got, and the message names the step.\n";

namespace {

struct TEnhanceOptions {
    fs::path Input;
    fs::path Output;
    TSettingsOptions Settings;
    std::optional<std::int8_t> Orientation; // else IN's own
};

std::string ParseOptions(const std::vector<std::string>& arguments, TEnhanceOptions& options)
{
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string problem;
        switch (TakeSettingsOption(arguments, i, options.Settings, problem)) {
        case TTaken::Yes:
            continue;
        case TTaken::Error:
            return problem;
        case TTaken::No:
            break;
        }
        const std::string& argument = arguments[i];
        if (argument == "--orientation") {
            const std::optional<int> code = i + 1 < arguments.size() ? ReadNumber(arguments[i + 1], -128, 127) : std::nullopt;
            if (!code)
                return "--orientation needs a number from -128 to 127";
            options.Orientation = static_cast<std::int8_t>(*code);
            ++i;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return "unknown option \"" + argument + "\"";
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2)
        return "enhance needs IN and OUT (see lumetta-cli enhance --help)";
    options.Input = positional[0];
    options.Output = positional[1];
    return {};
}

} // namespace

int EnhanceCommand(const std::vector<std::string>& arguments)
{
    if (AsksForHelp(arguments)) {
        std::printf(EnhanceHelp, SettingsOptionsHelp, LogFileName().c_str());
        return ecSuccess;
    }
    TEnhanceOptions options;
    if (const std::string problem = ParseOptions(arguments, options); !problem.empty())
        return Fail(ecUsage, problem);

    CreateLogFile();
    LogLine("lumetta-cli enhance " + options.Input.string() + " " + options.Output.string());

    TParameters parameters;
    if (const std::string problem = BuildParameters(options.Settings, parameters); !problem.empty())
        return Fail(ecUsage, problem);
    std::string reason;
    if (!CanWrite(options.Output, reason))
        return Fail(ecOutput, "cannot write \"" + options.Output.string() + "\": " + reason + ".");

    TPictureJob job;
    job.Input = options.Input;
    job.Output = options.Output;
    job.Orientation = options.Orientation;
    job.Language = options.Settings.Language;
    job.JpegQuality = JpegQuality(options.Settings, parameters);
    try {
        job.Parameters = parameters.ToText(psBoth);
    } catch (const std::exception& e) {
        return Fail(ecStartRefused, std::string("cannot prepare the settings: ") + e.what());
    }
    // The run's texts are in its language; so is the word for a finished run.
    Locale().SetLanguage(job.Language);
    job.Completed = Locale().Translate("Completed");

    TProgressLine progress;
    const TPictureResult result = EnhanceFile(job, [&](int percentage, const WideString& status) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "[%3d%%] ", percentage);
        progress.Show(percent + WideToUtf8(status));
    });
    progress.Finish();

    switch (result.Outcome) {
    case TOutcome::Done:
        return ecSuccess;
    case TOutcome::InputFailed:
        return Fail(ecInput, result.Message);
    case TOutcome::OutputFailed:
        return Fail(ecOutput, result.Message);
    case TOutcome::EngineMissing:
        return Fail(ecEngineMissing, result.Message);
    case TOutcome::StartRefused:
        return Fail(ecStartRefused, result.Message);
    case TOutcome::Incomplete:
        break;
    }
    const fs::path log = LogFileName();
    std::error_code ec;
    return Fail(ecIncomplete, result.Message + "; \"" + options.Output.string()
                                  + "\" holds the picture as far as it got. The reason is in the log: "
                                  + (fs::exists(log, ec) ? log.string() : std::string("(no log file could be created)")));
}
