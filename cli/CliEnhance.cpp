#include "CliEnhance.h"

#include <strings.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "CliEngine.h"
#include "CliPictures.h"
#include "uLocalization.h"
#include "uLogging.h"
#include "uMetaCharacters.h"
#include "uParameters.h"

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
    "  --settings FILE     a settings file (an .ini as the program saves it)\n"
    "  --set KEY=VALUE     one setting, e.g. --set RemoveNoise=0 or\n"
    "                      --set SingleImage.ResizeWidth=1024; repeatable, applied\n"
    "                      in order after FILE; an unknown key is an error\n"
    "  --orientation N     the picture's orientation code (1 upright, 3, 6, 8\n"
    "                      turned); default: the one IN's EXIF data gives\n"
    "  --language NAME     the language of the status texts (e.g. Deutsch)\n"
    "  --quality N         JPEG quality of OUT, 1 to 100 (default: the settings'\n"
    "                      JPEGQuality, 85)\n"
    "\n"
    "Progress is shown on a terminal. The engine's log is the file lumetta-cli.log\n"
    "in the program folder, created anew at each start.\n"
    "\n"
    "Exit codes: 0 done; 2 bad arguments or settings; 3 IN cannot be read;\n"
    "4 OUT cannot be written; 5 the engine is missing (installation damaged);\n"
    "6 the engine refused the picture; 10 a step failed: OUT holds the picture as\n"
    "far as it got, and the message names the step.\n";

namespace {

int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "lumetta-cli: %s\n", message.c_str());
    return code;
}

struct TEnhanceOptions {
    fs::path Input;
    fs::path Output;
    std::optional<fs::path> SettingsFile;
    std::vector<std::string> Settings; // KEY=VALUE, in order
    std::optional<std::int8_t> Orientation; // else IN's own
    std::string Language;
    std::optional<int> Quality;
};

// Applies "KEY=VALUE" or "SECTION.KEY=VALUE"; an empty string when it worked.
std::string ApplySetting(TParameters& parameters, const std::string& setting)
{
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0)
        return "--set needs KEY=VALUE, not \"" + setting + "\"";
    std::string key = setting.substr(0, equals);
    const std::string value = setting.substr(equals + 1);
    std::string section;
    for (const char* name : {"SingleImage.", "MultiImage."}) {
        const std::size_t length = std::char_traits<char>::length(name);
        if (key.size() > length && strncasecmp(key.c_str(), name, length) == 0) {
            section = std::string(name, length - 1);
            key = key.substr(length);
        }
    }
    bool invalid = false;
    if (!parameters.SetValueText(section, key, value, &invalid))
        return "unknown setting \"" + setting.substr(0, equals) + "\"";
    if (invalid)
        return "the value of \"" + setting.substr(0, equals) + "\" is not a whole number: \"" + value + "\"";
    return {};
}

std::string ParseOptions(const std::vector<std::string>& arguments, TEnhanceOptions& options)
{
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--settings") {
            if (!value(text))
                return "--settings needs a file";
            options.SettingsFile = text;
        } else if (argument == "--set") {
            if (!value(text))
                return "--set needs KEY=VALUE";
            options.Settings.push_back(text);
        } else if (argument == "--orientation") {
            int code = 0;
            if (!value(text))
                return "--orientation needs a number";
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
            if (error != std::errc() || end != text.data() + text.size() || code < -128 || code > 127)
                return "--orientation needs a number from -128 to 127, not \"" + text + "\"";
            options.Orientation = static_cast<std::int8_t>(code);
        } else if (argument == "--quality") {
            int quality = 0;
            if (!value(text))
                return "--quality needs a number";
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), quality);
            if (error != std::errc() || end != text.data() + text.size() || quality < 1 || quality > 100)
                return "--quality needs a number from 1 to 100, not \"" + text + "\"";
            options.Quality = quality;
        } else if (argument == "--language") {
            if (!value(options.Language))
                return "--language needs a name";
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

// "\r[ 40%] Autorotating" on a terminal, rewritten in place.
class TProgressLine {
public:
    TProgressLine() : m_enabled(isatty(STDERR_FILENO) != 0) {}
    void Show(int percentage, const WideString& status)
    {
        if (!m_enabled || (percentage == m_percentage && status == m_status))
            return;
        m_percentage = percentage;
        m_status = status;
        std::fprintf(stderr, "\r[%3d%%] %-40s", percentage, WideToUtf8(status).c_str());
        std::fflush(stderr);
        m_shown = true;
    }
    void Finish()
    {
        if (m_shown)
            std::fprintf(stderr, "\n");
        m_shown = false;
    }

private:
    bool m_enabled;
    bool m_shown = false;
    int m_percentage = -1;
    WideString m_status;
};

} // namespace

int EnhanceCommand(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(EnhanceHelp, stdout);
            return ecSuccess;
        }
    }
    TEnhanceOptions options;
    if (const std::string problem = ParseOptions(arguments, options); !problem.empty())
        return Fail(ecUsage, problem);

    CreateLogFile();
    LogLine("lumetta-cli enhance " + options.Input.string() + " " + options.Output.string());

    TParameters parameters;
    if (options.SettingsFile) {
        try {
            parameters.LoadFromFile(*options.SettingsFile, psBoth);
        } catch (const std::exception& e) {
            return Fail(ecUsage, std::string("cannot read the settings: ") + e.what());
        }
    }
    for (const std::string& setting : options.Settings)
        if (const std::string problem = ApplySetting(parameters, setting); !problem.empty())
            return Fail(ecUsage, problem);

    if (!options.Quality && (parameters.JPEGQuality < 1 || parameters.JPEGQuality > 100))
        return Fail(ecUsage, "the JPEG quality of the settings must be from 1 to 100, not "
                                 + std::to_string(parameters.JPEGQuality));

    std::string reason;
    if (!CanWrite(options.Output, reason))
        return Fail(ecOutput, "cannot write \"" + options.Output.string() + "\": " + reason + ".");

    TInputPicture input;
    try {
        input = ReadInputPicture(options.Input);
    } catch (const std::exception& e) {
        return Fail(ecInput, e.what()); // the reason names the file
    }

    WideString text;
    try {
        text = parameters.ToText(psBoth);
        ExpandCaption(text, options.Input.string());
    } catch (const std::exception& e) {
        return Fail(ecStartRefused, std::string("cannot prepare the settings: ") + e.what());
    }

    // The engine sees the orientation as a signed byte, like every client sends it.
    const int fileOrientation = input.Params.Exif.Orientation;
    const std::int8_t orientation = options.Orientation.value_or(static_cast<std::int8_t>(fileOrientation & 0xFF));

    TProgressLine progress;
    TEnhanceResult result;
    try {
        result = EnhanceWithEngine(text, input.Picture, orientation, options.Language,
                                   [&](int percentage, const WideString& status) { progress.Show(percentage, status); });
        progress.Finish();
    } catch (const EEngineFailure& e) {
        progress.Finish();
        if (e.Kind() == EEngineFailure::EngineMissing)
            return Fail(ecEngineMissing, std::string("the installation is damaged: the engine cannot be created (")
                                             + e.what() + ").");
        return Fail(ecStartRefused, std::string("the engine refused the picture: ") + e.what());
    }

    TIOParams output = input.Params;
    output.JpegQuality = options.Quality.value_or(parameters.JPEGQuality);
    output.Software = std::string("Lumetta ") + LUMETTA_VERSION;
    // A picture the engine turned upright is upright now. The mirrored codes
    // are not turned by the engine, so their tag stays to keep viewers right.
    if (AutoRotateOf(text) && (orientation == 1 || orientation == 3 || orientation == 6 || orientation == 8))
        output.SaveOrientation = 1;
    try {
        WriteOutputPicture(options.Output, result.Picture, output);
    } catch (const std::exception& e) {
        return Fail(ecOutput, e.what());
    }

    // The run's texts are in its language; so is the word for a finished run.
    Locale().SetLanguage(options.Language);
    if (WideToUtf8(result.LastStatus) != Locale().Translate("Completed")) {
        const fs::path log = LogFileName();
        std::error_code ec;
        return Fail(ecIncomplete, "the enhancement stopped at the step \"" + WideToUtf8(result.LastStatus)
                                      + "\"; \"" + options.Output.string()
                                      + "\" holds the picture as far as it got. The reason is in the log: "
                                      + (fs::exists(log, ec) ? log.string() : std::string("(no log file could be created)")));
    }
    return ecSuccess;
}
