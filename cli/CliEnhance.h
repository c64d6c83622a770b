#pragma once
// lumetta-cli enhance IN OUT [options]

#include <string>
#include <vector>

// Exit codes of lumetta-cli, for scripts.
enum TExitCode : int {
    ecSuccess = 0,
    ecUsage = 2,          // bad arguments or settings
    ecInput = 3,          // the picture cannot be read
    ecOutput = 4,         // the result cannot be written
    ecEngineMissing = 5,  // the installation is damaged
    ecStartRefused = 6,   // the engine refused the picture or the settings
    ecIncomplete = 10,    // a step failed: the picture was written as far as it got
};

int EnhanceCommand(const std::vector<std::string>& arguments);
extern const char EnhanceHelp[];
