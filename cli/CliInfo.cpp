/*
 * Implements the info command. It reads only the camera metadata of FILE, prints the long EXIF
 * summary with CRs removed, then does a full load of the picture just to learn whether the pixels
 * are readable. A metadata read failure exits with ecInput. A failed full load exits with ecInput
 * only when no summary text was printed.
 */
#include "CliInfo.h"

#include <cstdio>

#include "CliOptions.h"
#include "ImageIO.h"
#include "uExif.h"
#include "uLocalization.h"

const char InfoHelp[] =
    "Usage: lumetta-cli info FILE [--language NAME]\n"
    "\n"
    "Prints the camera data of the picture FILE (date, camera, exposure,\n"
    "aperture, ISO, flash, distance, zoom, white balance, copyright,\n"
    "description), one item per line, as the photo information window shows it.\n"
    "The camera data is read without the picture: a damaged camera data block\n"
    "is left out with a warning, and when the picture itself cannot be loaded\n"
    "a last line on the error output says so.\n"
    "Exit codes: 0 done (nothing printed when the picture has no camera data);\n"
    "2 bad arguments; 3 FILE cannot be read, or it has no camera data and its\n"
    "picture cannot be loaded.\n";

int InfoCommand(const std::vector<std::string>& arguments)
{
    if (AsksForHelp(arguments)) {
        std::fputs(InfoHelp, stdout);
        return ecSuccess;
    }
    std::string file;
    std::string language;
    // --language consumes the next argument, and the first argument not starting with '-' becomes
    // FILE; a lone "-" also qualifies. Anything else is a usage error, including a second file or
    // a trailing --language.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--language" && i + 1 < arguments.size()) {
            language = arguments[++i];
        } else if (file.empty() && !(arguments[i].size() > 1 && arguments[i][0] == '-')) {
            file = arguments[i];
        } else {
            std::fprintf(stderr, "lumetta-cli: unexpected argument \"%s\" (see lumetta-cli info --help)\n",
                         arguments[i].c_str());
            return ecUsage;
        }
    }
    if (file.empty()) {
        std::fprintf(stderr, "lumetta-cli: info needs a FILE (see lumetta-cli info --help)\n");
        return ecUsage;
    }
    TIOParams params;
    try {
        LoadPictureMetadata(file, params);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumetta-cli: %s\n", e.what());
        return ecInput;
    }
    for (const std::string& warning : params.Warnings)
        std::fprintf(stderr, "lumetta-cli: warning: \"%s\": %s\n", file.c_str(), warning.c_str());
    if (!language.empty())
        Locale().SetLanguage(language);
    // The summary's lines end in CR LF, as the window shows them; a terminal wants LF.
    std::string summary = ExifLongSummary(params);
    std::string text;
    for (char c : summary)
        if (c != '\r')
            text += c;
    std::fputs(text.c_str(), stdout);
    // Flushing here makes the summary come out before any message on the error output that
    // follows.
    std::fflush(stdout);
    if (text.empty())
        std::fprintf(stderr, "lumetta-cli: \"%s\" carries no camera data\n", file.c_str());
    // Whole camera data says nothing of the pixels after it.
    try {
        TBitmap picture;
        TIOParams loaded;
        // The loaded picture is discarded; the load only tests whether the pixels can be read.
        LoadPicture(file, picture, loaded);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumetta-cli: the picture itself cannot be loaded: %s\n", e.what());
        // For example, when a summary was printed but the pixels are damaged, the command reports
        // the error yet exits with 0.
        return text.empty() ? ecInput : ecSuccess;
    }
    return ecSuccess;
}
