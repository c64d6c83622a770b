#pragma once
// What the commands of lumetta-cli share: exit codes, the settings options
// (--settings, --set, --language, --quality) and one-line failures.

#include <cstddef>
#include <filesystem>
#include <optional>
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
    ecIncomplete = 10,    // a step failed: the picture was written as far as it got
    ecSomeFailed = 11,    // batch: some pictures could not be enhanced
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

struct TSettingsOptions {
    std::optional<std::filesystem::path> SettingsFile;
    std::vector<std::string> Settings; // KEY=VALUE or SECTION.KEY=VALUE, in order
    std::string Language;
    std::optional<int> Quality;
};

enum class TTaken { No, Yes, Error };

// Reads the settings option at arguments[i] (and its value, moving i past it).
// Error leaves the reason in problem.
TTaken TakeSettingsOption(const std::vector<std::string>& arguments, std::size_t& i, TSettingsOptions& options,
                          std::string& problem);

// A whole number in min..max, or nothing.
std::optional<int> ReadNumber(const std::string& text, int min, int max);

// A fresh parameter set, then the settings file (all groups), then each --set
// in order. Returns the reason when something is wrong, else empty.
std::string BuildParameters(const TSettingsOptions& options, TParameters& parameters);

// The JPEG quality to write: --quality, else the settings' JPEGQuality.
int JpegQuality(const TSettingsOptions& options, const TParameters& parameters);

// Text for the help of the settings options.
extern const char SettingsOptionsHelp[];
