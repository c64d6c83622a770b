// lumetta-cli: the enhancement of the Lumetta program for scripts.

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "CliBatch.h"
#include "CliEnhance.h"
#include "CliOptions.h"
#include "CliInfo.h"
#include "SystemInfo.h"

namespace {

const char Help[] =
    "Usage: lumetta-cli COMMAND [arguments]\n"
    "\n"
    "Commands:\n"
    "  enhance IN OUT [options]   enhance one picture (lumetta-cli enhance --help)\n"
    "  batch FILE... [options]    enhance many pictures (lumetta-cli batch --help)\n"
    "  info FILE                  print the camera data of a picture\n"
    "  help                       this text\n";

} // namespace

int main(int argc, char** argv)
{
    TuneMemoryForPictures();
    // Dates and times in the log follow the user's locale; numbers stay plain.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");

    // A stopped run leaves no temporary file behind.
    HandleStopSignals();

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h") {
        std::fputs(Help, arguments.empty() ? stderr : stdout);
        return arguments.empty() ? ecUsage : ecSuccess;
    }
    const std::string command = arguments[0];
    arguments.erase(arguments.begin());
    try {
        if (command == "enhance")
            return EnhanceCommand(arguments);
        if (command == "info")
            return InfoCommand(arguments);
        if (command == "batch")
            return BatchCommand(arguments);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumetta-cli: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "lumetta-cli: unknown command \"%s\" (see lumetta-cli help)\n", command.c_str());
    return ecUsage;
}
