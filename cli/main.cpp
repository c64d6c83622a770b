// lumetta-cli: the enhancement of the Lumetta program for scripts.

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "CliBatch.h"
#include "EngineClient.h"
#include "CliEnhance.h"
#include "CliOptions.h"
#include "CliInfo.h"
#include "SystemInfo.h"

namespace {

// Written to standard output when help is asked for. With no arguments at all it goes to standard
// error and the exit code is 2.
const char Help[] =
    "Usage: lumetta-cli COMMAND [arguments]\n"
    "\n"
    "Commands:\n"
    "  enhance IN OUT [options]   enhance one picture (lumetta-cli enhance --help)\n"
    "  batch FILE... [options]    enhance many pictures (lumetta-cli batch --help)\n"
    "  info FILE                  print the camera data of a picture\n"
    "  help                       this text\n"
    "  --version                  the program's version and the engine it loads\n"
    "\n"
    "Every option takes its value as --option VALUE or --option=VALUE.\n"
    "\n"
    "Exit codes: 0 done; 2 bad arguments or settings; 3 a picture cannot be read\n"
    "or none was found; 4 a result cannot be written; 5 the engine is missing\n"
    "(installation damaged); 6 the engine refused the picture; 10 a step failed\n"
    "(nothing written); 11 batch: some pictures failed; 12 batch: the pictures\n"
    "were written, the album failed; 130 stopped.\n";

// "lumetta-cli VERSION" and the engine library this process loads.
int VersionCommand()
{
    std::printf("lumetta-cli %s\n", LUMETTA_VERSION);
    try {
        const TEngineLibrary engine = LoadedEngineLibrary();
        std::printf("engine %s %s\n", engine.Path.c_str(),
                    engine.Version.empty() ? "(no version stamped)" : engine.Version.c_str());
    } catch (const EEngineFailure& e) {
        // Standard output is flushed before the failure goes to standard error, so the version
        // line comes first when both reach the same terminal or file.
        std::fflush(stdout);
        return Fail(ecEngineMissing, EngineMissingMessage(e.what()));
    }
    return ecSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    TuneMemoryForPictures();
    // Dates and times in the log follow the user's locale; numbers stay plain.
    std::setlocale(LC_ALL, "");
    // Only LC_NUMERIC goes back to "C" after adopting the user's locale, so numbers are printed
    // and read with a '.' whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    // A stopped run leaves no temporary file behind.
    HandleStopSignals();

    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h") {
        std::fputs(Help, arguments.empty() ? stderr : stdout);
        return arguments.empty() ? ecUsage : ecSuccess;
    }
    // "--version" must stand alone; any further argument is a usage error.
    if (arguments[0] == "--version")
        return arguments.size() == 1 ? VersionCommand() : Fail(ecUsage, "--version takes no arguments");
    const std::string command = arguments[0];
    // Each command receives only its own arguments, without the command name.
    arguments.erase(arguments.begin());
    try {
        if (command == "enhance")
            return EnhanceCommand(arguments);
        if (command == "info")
            return InfoCommand(arguments);
        if (command == "batch")
            return BatchCommand(arguments);
    } catch (const std::exception& e) {
        // An exception escaping a command ends the run with code 1, which is none of the TExitCode
        // values.
        std::fprintf(stderr, "lumetta-cli: %s\n", e.what());
        return 1;
    }
    // Reached when no command name matched.
    std::fprintf(stderr, "lumetta-cli: unknown command \"%s\" (see lumetta-cli help)\n", command.c_str());
    return ecUsage;
}
