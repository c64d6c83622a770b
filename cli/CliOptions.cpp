#include "CliOptions.h"

#include <signal.h>
#include <strings.h>

#include <charconv>
#include <cstdio>

#include "FileUtils.h"

namespace {

void EndOnSignal(int signalNumber)
{
    RemovePendingTemporaryFiles();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

} // namespace

void HandleStopSignals(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler ? handler : EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

const char SettingsOptionsHelp[] =
    "  --settings FILE     a settings file (an .ini as the program saves it)\n"
    "  --set KEY=VALUE     one setting, e.g. --set RemoveNoise=0 or\n"
    "                      --set SingleImage.ResizeWidth=1024; repeatable, applied\n"
    "                      in order after FILE; an unknown key is an error\n"
    "  --language NAME     the language of the status texts (e.g. Deutsch)\n"
    "  --quality N         JPEG quality, 1 to 100 (default: the settings'\n"
    "                      JPEGQuality, 85)\n";

bool AsksForHelp(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h")
            return true;
    return false;
}

int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "lumetta-cli: %s\n", message.c_str());
    return code;
}

std::optional<int> ReadNumber(const std::string& text, int min, int max)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

TTaken TakeSettingsOption(const std::vector<std::string>& arguments, std::size_t& i, TSettingsOptions& options,
                          std::string& problem)
{
    const std::string& argument = arguments[i];
    if (argument != "--settings" && argument != "--set" && argument != "--language" && argument != "--quality")
        return TTaken::No;
    if (i + 1 >= arguments.size()) {
        problem = argument + " needs a value";
        return TTaken::Error;
    }
    const std::string& value = arguments[++i];
    if (argument == "--settings") {
        options.SettingsFile = value;
    } else if (argument == "--set") {
        options.Settings.push_back(value);
    } else if (argument == "--language") {
        options.Language = value;
    } else {
        options.Quality = ReadNumber(value, 1, 100);
        if (!options.Quality) {
            problem = "--quality needs a number from 1 to 100, not \"" + value + "\"";
            return TTaken::Error;
        }
    }
    return TTaken::Yes;
}

namespace {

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

} // namespace

std::string BuildParameters(const TSettingsOptions& options, TParameters& parameters)
{
    if (options.SettingsFile) {
        try {
            parameters.LoadFromFile(*options.SettingsFile, psBoth);
        } catch (const std::exception& e) {
            return std::string("cannot read the settings: ") + e.what();
        }
    }
    for (const std::string& setting : options.Settings)
        if (std::string problem = ApplySetting(parameters, setting); !problem.empty())
            return problem;
    if (!options.Quality && (parameters.JPEGQuality < 1 || parameters.JPEGQuality > 100))
        return "the JPEG quality of the settings must be from 1 to 100, not " + std::to_string(parameters.JPEGQuality);
    return {};
}

int JpegQuality(const TSettingsOptions& options, const TParameters& parameters)
{
    return options.Quality.value_or(parameters.JPEGQuality);
}
