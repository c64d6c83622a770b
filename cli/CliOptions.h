#pragma once
// What the commands of lumetta-cli share: exit codes, the one reading of a
// command line, the settings options (--settings, --set, --language,
// --quality), the checks of the settings before any work, and one-line
// failures.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uParameters.h"

// Exit codes of lumetta-cli, for scripts.
enum TExitCode : int {
    ecSuccess = 0,
    ecUsage = 2,          // bad arguments or settings
    ecInput = 3,          // the picture cannot be read
    ecOutput = 4,         // the result cannot be written
    ecEngineMissing = 5,  // the installation is damaged
    ecStartRefused = 6,   // the engine refused the picture or the settings
    ecIncomplete = 10,    // a step failed: nothing was written
    ecSomeFailed = 11,    // batch: some pictures could not be enhanced
    ecAlbumFailed = 12,   // batch: every picture enhanced, but the album could not be made
    ecInterrupted = 128,  // batch: stopped by a signal after the pictures in progress;
                          // the code is 128 + the signal's number (130 Ctrl+C,
                          // 143 SIGTERM, 129 SIGHUP), as a shell reports a killed program
};

// Makes SIGINT, SIGTERM and SIGHUP call handler; without one, they end the
// program at once, as by default, after removing the temporary files of the
// writes in progress. Async-signal-safe, so a handler may call it.
void HandleStopSignals(void (*handler)(int) = nullptr);

// Whether the arguments hold --help or -h.
bool AsksForHelp(const std::vector<std::string>& arguments);

// Prints "lumetta-cli: message" on standard error and returns code.
int Fail(int code, const std::string& message);

// Prints "lumetta-cli: warning: message" on standard error.
void Warn(const std::string& message);

// An option a command knows: "--dest", and whether a value follows it.
struct TOptionSpec {
    const char* Name;
    bool TakesValue;
};

// One argument as read: an option with its value (empty for a switch), or a
// positional argument (Name empty).
struct TArgument {
    std::string Name;
    std::string Value;
};

// Reads a command's arguments: "--name VALUE" and "--name=VALUE" for an option
// that takes a value, "--name" for a switch; "-" and anything not starting
// with "-" is positional; after "--" everything is. The settings options are
// known to every command besides options. Returns the reason when an argument
// does not fit, else empty.
std::string ReadArguments(const std::vector<std::string>& arguments, std::span<const TOptionSpec> options,
                          std::vector<TArgument>& read);

struct TSettingsOptions {
    std::optional<std::filesystem::path> SettingsFile;
    std::vector<std::string> Settings; // KEY=VALUE or SECTION.KEY=VALUE, in order
    std::string Language;
    std::optional<int> Quality;
    std::optional<std::int64_t> MaxPixels; // --max-pixels
};

// Takes a settings option (one ReadArguments gave). False when argument is not
// one; problem is set when its value is wrong.
bool TakeSettingsOption(const TArgument& argument, TSettingsOptions& options, std::string& problem);

// A whole number in min..max, or nothing.
std::optional<int> ReadNumber(const std::string& text, int min, int max);

// A fresh parameter set, then the settings file (all groups; each line that
// does not read is named in a warning and the file's other lines still count),
// then each --set in order; then the values the engine would refuse are
// refused here, naming the key. Returns the reason when something is wrong,
// else empty.
std::string BuildParameters(const TSettingsOptions& options, TParameters& parameters);

// Why a set of parameters cannot run, naming the key: levels outside 1..5, a
// size to resize to below 1, a negative frame or border width, a JPEG quality
// outside 1..100 (unless quality is given). Empty when all is well.
std::string CheckParameters(const TParameters& parameters, bool qualityGiven);

// Makes language current for the texts of this program (an empty name is
// the built-in English). Returns the reason when it names no installed
// language (the reason lists those) or its file cannot be read, else empty.
std::string UseLanguage(const std::string& language);

// The JPEG quality to write: --quality, else the settings' JPEGQuality.
int JpegQuality(const TSettingsOptions& options, const TParameters& parameters);

// Text for the help of the settings options.
extern const char SettingsOptionsHelp[];
