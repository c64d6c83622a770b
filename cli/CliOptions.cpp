/*
 * Reads lumetta-cli command lines and turns the settings options into a checked parameter set.
 * ReadArguments splits the arguments into TArgument entries, looking each name up in the command's
 * own options and then in the shared settings options. Commands pass each entry to
 * TakeSettingsOption, which fills a TSettingsOptions. BuildParameters then validates
 * LUMETTA_MAX_PIXELS, applies the pixel limit, warns about and loads the settings file, applies
 * each --set in order and ends with CheckParameters. HandleStopSignals installs the handling that
 * removes pending temporary files, and Fail and Warn write one-line messages on standard error.
 */
#include "CliOptions.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "FileUtils.h"
#include "TBitmap.h"
#include "TextUtils.h"
#include "uLocalization.h"

namespace {

// Handler used when HandleStopSignals gets none. It removes the temporary files of writes in
// progress, restores the default action and raises the same signal again. The process therefore
// ends by that signal, and its parent sees it as signalled rather than as an exit code.
void EndOnSignal(int signalNumber)
{
    RemovePendingTemporaryFiles();
    // Without this reset, raise would call this handler again instead of ending the process.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

void HandleStopSignals(void (*handler)(int))
{
    // Zero-initialized, so sa_flags is 0 and only sa_handler and sa_mask are set below.
    struct sigaction action {};
    action.sa_handler = handler ? handler : EndOnSignal;
    sigemptyset(&action.sa_mask);
    // Each of the three signals is blocked while the handler runs, so a second stop signal waits
    // until the handler returns instead of interrupting it.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

const char SettingsOptionsHelp[] =
    "  --settings FILE     a settings file (an .ini as the program saves it); a\n"
    "                      line that does not read is named in a warning and left\n"
    "                      out, the rest still counts\n"
    "  --set KEY=VALUE     one setting, e.g. --set RemoveNoise=off or\n"
    "                      --set SingleImage.ResizeWidth=1024; repeatable, applied\n"
    "                      in order after FILE; an unknown key is an error; a\n"
    "                      switch takes 1/0, true/false, yes/no or on/off\n"
    "  --language NAME     the language of the status texts (e.g. Deutsch)\n"
    "  --quality N         JPEG quality, 1 to 100 (default: the settings'\n"
    "                      JPEGQuality, 85)\n"
    "  --max-pixels N      refuse pictures of more than N pixels before they are\n"
    "                      decoded, to bound the memory a run takes (default:\n"
    "                      $LUMETTA_MAX_PIXELS, else 500000000)\n"
    "Every option also takes its value as --option=VALUE. Levels must be 1 to 5,\n"
    "sizes to resize to at least 1 and frame and border widths at least 0 for\n"
    "every step that is on.\n";

namespace {

// Every settings option takes a value. FindOption consults this table for every command, so these
// five names are accepted wherever ReadArguments is used.
const TOptionSpec SettingsOptionSpecs[] = {
    {"--settings", true}, {"--set", true}, {"--language", true}, {"--quality", true}, {"--max-pixels", true}};

// The command's own list is searched first, so a command option with one of these names takes
// precedence over the shared one. Returns nullptr when neither list holds the exact name, which is
// compared without the "=VALUE" part.
const TOptionSpec* FindOption(std::string_view name, std::span<const TOptionSpec> options)
{
    for (std::span<const TOptionSpec> list : {options, std::span<const TOptionSpec>(SettingsOptionSpecs)})
        for (const TOptionSpec& option : list)
            if (name == option.Name)
                return &option;
    return nullptr;
}

// The settings that are switches, which --set also takes as words.
bool IsSwitch(std::string_view key)
{
    // Only keys matched against this list by SameText have their word values turned into 1 or 0;
    // every other key gets its value unchanged.
    static const char* const switches[] = {
        "UseResizeWidth", "UseResizeHeight", "UseAutoRotate", "UseLevelAdjustment", "UseColorCorrection",
        "ApplyVignette", "BoostSaturation", "ApplySharpen", "RemoveNoise", "RevealShadows", "AddCaption",
        "AddFrame", "PlaceCaptionOnFrame", "CreateAlbum", "IncludePictureInfo", "OpenAlbum", "OverwriteFiles"};
    return std::any_of(std::begin(switches), std::end(switches), [&](const char* name) { return SameText(key, name); });
}

// "1" or "0" for a switch word, else the value as it is.
std::string SwitchValue(const std::string& value)
{
    // For example "yes" gives "1" and "off" gives "0"; any other text, such as "2", passes through
    // unchanged and is judged by SetValueText.
    for (const char* word : {"true", "yes", "on"})
        if (SameText(value, word))
            return "1";
    for (const char* word : {"false", "no", "off"})
        if (SameText(value, word))
            return "0";
    return value;
}

// Applies "KEY=VALUE" or "SECTION.KEY=VALUE"; an empty string when it worked.
std::string ApplySetting(TParameters& parameters, const std::string& setting)
{
    // An '=' at position 0 means an empty key, which is refused like a missing '='. Only the first
    // '=' splits, so "Caption=a=b" has the value "a=b".
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0)
        return "--set needs KEY=VALUE, not \"" + setting + "\"";
    std::string key = setting.substr(0, equals);
    std::string value = setting.substr(equals + 1);
    std::string section;
    // A prefix counts only when something follows it. "SingleImage.ResizeWidth" gives the section
    // "SingleImage" (length - 1 drops the dot) and the key "ResizeWidth", while "SingleImage."
    // alone stays the whole key.
    for (const char* name : {"SingleImage.", "MultiImage."}) {
        const std::size_t length = std::char_traits<char>::length(name);
        if (key.size() > length && StartsWithNoCase(key, name)) {
            section = std::string(name, length - 1);
            key = key.substr(length);
        }
    }
    // Switch words are translated after the prefix is removed, so "SingleImage.RemoveNoise=off" is
    // looked up as RemoveNoise and passed on as "0".
    if (IsSwitch(key))
        value = SwitchValue(value);
    bool invalid = false;
    // A false return means the key is unknown; invalid flags a known key whose value did not read.
    // Both messages quote the key as it was typed, prefix included.
    if (!parameters.SetValueText(section, key, value, &invalid))
        return "unknown setting \"" + setting.substr(0, equals) + "\"";
    if (invalid) {
        const std::string expected = IsSwitch(key) ? "a switch (1/0, true/false, yes/no, on/off)" : "a whole number";
        return "the value of \"" + setting.substr(0, equals) + "\" is not " + expected + ": \"" + value + "\"";
    }
    return {};
}

// Names in warnings what of a settings file will not count: a file that is
// no settings file, groups and keys the settings do not know, values that do
// not read. The file is read as the parameter set reads it.
void WarnAboutSettingsFile(const std::filesystem::path& file)
{
    std::string text;
    try {
        text = ReadFileText(file, MaxTextFileBytes);
    } catch (const std::exception&) {
        return; // the reading itself says why
    }
    const std::string name = "\"" + file.string() + "\"";
    // Control bytes other than tab, CR and LF mark the file as binary. Only this one warning is
    // given then, not one per line.
    if (std::any_of(text.begin(), text.end(),
                    [](unsigned char c) { return c < ' ' && c != '\t' && c != '\r' && c != '\n'; })) {
        Warn(name + " is not a settings file (it holds binary bytes); what reads of it is used");
        return;
    }
    // The scratch set takes the values only to learn which keys and values read. The parameters
    // actually used are loaded separately by LoadFromFile.
    TParameters scratch;
    std::string section;
    bool anyGroup = false;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // The <= lets the text after the last line break form a final line. An empty file yields one
    // empty line, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        // For "a\r\nb" the first line ends at 1 and the next starts at 3, so the line numbers in
        // warnings count CR LF files as an editor does.
        const std::string line(Trim(std::string_view(text).substr(start, end - start)));
        // CR LF ends one line, not two.
        start = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        ++lineNumber;
        const std::string where = name + " line " + std::to_string(lineNumber) + ": ";
        // Blank lines and lines starting with ';' still advance the line number but are never
        // warned about.
        if (line.empty() || line[0] == ';')
            continue;
        // A group line sets the section for the lines after it. General is known but its lines are
        // not checked. The lines of an unknown group get no warnings beyond the one for the group
        // line.
        if (line.front() == '[' && line.back() == ']') {
            section = Trim(std::string_view(line).substr(1, line.size() - 2));
            anyGroup = true;
            if (!SameText(section, "SingleImage") && !SameText(section, "MultiImage")
                && !SameText(section, "General"))
                Warn(where + "unknown group [" + section + "]; its lines are ignored");
            continue;
        }
        // Lines before the first group line have an empty section and are skipped without a
        // warning.
        if (section.empty() || SameText(section, "General"))
            continue;
        if (!SameText(section, "SingleImage") && !SameText(section, "MultiImage"))
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            Warn(where + "\"" + line + "\" is no KEY=VALUE line; it is ignored");
            continue;
        }
        const std::string key(Trim(std::string_view(line).substr(0, equals)));
        const std::string value(Trim(std::string_view(line).substr(equals + 1)));
        bool invalid = false;
        if (!scratch.SetValueText(section, key, value, &invalid))
            Warn(where + "unknown setting \"" + key + "\"; it is ignored");
        else if (invalid)
            Warn(where + "the value of \"" + key + "\" does not read: \"" + value + "\"; it takes its default");
    }
    // A file with no group line at all gets this final warning, even though each of its lines was
    // skipped silently.
    if (!anyGroup)
        Warn(name + " is not a settings file (it has no group such as [SingleImage]); the defaults are used");
}

// One range rule for CheckParameters. Field is read through a member pointer and checked against
// Min..Max only while the On member is true; a Max of INT32_MAX is reported as having no upper
// bound.
struct TRange {
    const char* Key;
    const char* Switch;                // the step's switch, or nullptr for always
    std::int32_t TParameters::*Field;
    bool TParameters::*On;
    std::int32_t Min, Max;
};

} // namespace

// Scanning stops at "--", so a "--help" given as a positional argument after it does not ask for
// help.
bool AsksForHelp(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument == "--")
            return false;
        if (argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "lumetta-cli: %s\n", message.c_str());
    return code;
}

void Warn(const std::string& message)
{
    std::fprintf(stderr, "lumetta-cli: warning: %s\n", message.c_str());
}

std::string ReadArguments(const std::vector<std::string>& arguments, std::span<const TOptionSpec> options,
                          std::vector<TArgument>& read)
{
    // Set by "--" and never cleared, so every later argument is positional.
    bool onlyPositional = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "-" and an empty string are positional, as is everything after "--".
        if (onlyPositional || argument == "-" || argument.empty() || argument[0] != '-') {
            read.push_back({{}, argument});
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        // For "--quality=90" the name is "--quality" and the value "90". With no '=', the whole
        // argument is the name.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const TOptionSpec* option = FindOption(name, options);
        // Reading stops at the first bad argument; read keeps the entries pushed before it.
        if (!option)
            return "unknown option \"" + name + "\"";
        if (!option->TakesValue) {
            if (equals != std::string::npos)
                return name + " takes no value";
            read.push_back({name, {}});
        } else if (equals != std::string::npos) {
            read.push_back({name, argument.substr(equals + 1)});
        } else if (i + 1 < arguments.size()) {
            read.push_back({name, arguments[++i]});
        } else {
            return name + " needs a value";
        }
    }
    return {};
}

// Returns true for each of the five settings options even when the value is wrong, so callers must
// also check problem. A repeated --settings, --language, --quality or --max-pixels keeps the last
// value, while --set values accumulate in order.
bool TakeSettingsOption(const TArgument& argument, TSettingsOptions& options, std::string& problem)
{
    if (argument.Name == "--settings") {
        options.SettingsFile = argument.Value;
    } else if (argument.Name == "--set") {
        options.Settings.push_back(argument.Value);
    } else if (argument.Name == "--language") {
        options.Language = argument.Value;
    } else if (argument.Name == "--quality") {
        options.Quality = ReadNumber(argument.Value, 1, 100);
        if (!options.Quality)
            problem = "--quality needs a number from 1 to 100, not \"" + argument.Value + "\"";
    } else if (argument.Name == "--max-pixels") {
        options.MaxPixels = ParseMaxPixels(argument.Value);
        if (!options.MaxPixels)
            problem = "--max-pixels needs a number from 1 to " + std::to_string(MaxPicturePixels) + ", not \""
                      + argument.Value + "\"";
    } else {
        return false;
    }
    return true;
}

std::optional<int> ReadNumber(const std::string& text, int min, int max)
{
    int value = 0;
    // from_chars takes no leading spaces or '+' and reports values outside int as an error. The
    // end check refuses trailing text, so "12x" and "" give nothing, as does "0" for min 1.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string CheckParameters(const TParameters& p, bool qualityGiven)
{
    using P = TParameters;
    // For example, AdjustmentLevel 7 with UseLevelAdjustment on gives "the setting
    // "AdjustmentLevel" must be from 1 to 5 while "UseLevelAdjustment" is on, not 7". With the
    // switch off, 7 passes.
    const TRange ranges[] = {
        {"AdjustmentLevel", "UseLevelAdjustment", &P::AdjustmentLevel, &P::UseLevelAdjustment, 1, 5},
        {"NoiseLevel", "RemoveNoise", &P::NoiseLevel, &P::RemoveNoise, 1, 5},
        {"ResizeWidth", "UseResizeWidth", &P::ResizeWidth, &P::UseResizeWidth, 1, INT32_MAX},
        {"ResizeHeight", "UseResizeHeight", &P::ResizeHeight, &P::UseResizeHeight, 1, INT32_MAX},
        {"SaturationLevel", "BoostSaturation", &P::SaturationLevel, &P::BoostSaturation, 1, 5},
        {"ShadowsLevel", "RevealShadows", &P::ShadowsLevel, &P::RevealShadows, 1, 5},
        {"VignetteLevel", "ApplyVignette", &P::VignetteLevel, &P::ApplyVignette, 1, 5},
        {"SharpenLevel", "ApplySharpen", &P::SharpenLevel, &P::ApplySharpen, 1, 5},
        {"FrameWidth", "AddFrame", &P::FrameWidth, &P::AddFrame, 0, INT32_MAX},
        {"FrameHeight", "AddFrame", &P::FrameHeight, &P::AddFrame, 0, INT32_MAX},
        {"OuterBorderWidth", "AddFrame", &P::OuterBorderWidth, &P::AddFrame, 0, INT32_MAX},
        {"InnerBorderWidth", "AddFrame", &P::InnerBorderWidth, &P::AddFrame, 0, INT32_MAX},
    };
    // Only the first violation in table order is reported.
    for (const TRange& range : ranges) {
        const std::int32_t value = p.*range.Field;
        if (!(p.*range.On) || (value >= range.Min && value <= range.Max))
            continue;
        const std::string allowed = range.Max == INT32_MAX ? "at least " + std::to_string(range.Min)
                                                           : "from " + std::to_string(range.Min) + " to "
                                                                 + std::to_string(range.Max);
        return std::string("the setting \"") + range.Key + "\" must be " + allowed + " while \"" + range.Switch
               + "\" is on, not " + std::to_string(value);
    }
    // A --quality value was already range-checked by ReadNumber and replaces JPEGQuality, so the
    // setting itself is checked only when no --quality was given.
    if (!qualityGiven && (p.JPEGQuality < 1 || p.JPEGQuality > 100))
        return "the setting \"JPEGQuality\" must be from 1 to 100, not " + std::to_string(p.JPEGQuality);
    return {};
}

// Later steps override earlier ones, so a --set beats the settings file. Nothing is applied after
// the first step that returns a reason.
std::string BuildParameters(const TSettingsOptions& options, TParameters& parameters)
{
    // The limit holds before any picture is read.
    if (const char* limit = std::getenv("LUMETTA_MAX_PIXELS"); limit && !ParseMaxPixels(limit))
        return "LUMETTA_MAX_PIXELS must be a number from 1 to " + std::to_string(MaxPicturePixels) + ", not \""
               + limit + "\"";
    // The variable has already been checked at this point, so an invalid LUMETTA_MAX_PIXELS is
    // refused even when --max-pixels would replace it.
    if (options.MaxPixels)
        SetPictureMaxPixels(*options.MaxPixels);
    if (options.SettingsFile) {
        // The warnings come first and never stop the run. LoadFromFile then reads the same file
        // with psBoth, and only an exception from it ends the build.
        WarnAboutSettingsFile(*options.SettingsFile);
        try {
            parameters.LoadFromFile(*options.SettingsFile, psBoth);
        } catch (const std::exception& e) {
            return std::string("cannot read the settings: ") + e.what();
        }
    }
    // The first --set that fails stops the loop, and later ones are not applied.
    for (const std::string& setting : options.Settings)
        if (std::string problem = ApplySetting(parameters, setting); !problem.empty())
            return problem;
    return CheckParameters(parameters, options.Quality.has_value());
}

std::string UseLanguage(const std::string& language)
{
    // An empty name leaves the current language as it is and succeeds.
    if (language.empty())
        return {};
    // The installed names are collected before the check, joined by ", ", so the error can list
    // every choice.
    std::string names;
    for (const TLanguage& installed : Locale().Languages())
        names += (names.empty() ? "" : ", ") + installed.Name;
    const auto& languages = Locale().Languages();
    if (std::none_of(languages.begin(), languages.end(),
                     [&](const TLanguage& installed) { return SameText(installed.Name, language); }))
        return "unknown language \"" + language + "\" (installed: " + names + ")";
    try {
        Locale().SetLanguage(language);
    } catch (const std::exception& e) {
        return "cannot read the language \"" + language + "\": " + e.what();
    }
    return {};
}

int JpegQuality(const TSettingsOptions& options, const TParameters& parameters)
{
    // --quality wins; otherwise the settings' JPEGQuality is used, which CheckParameters
    // range-checks when no --quality was given.
    return options.Quality.value_or(parameters.JPEGQuality);
}
