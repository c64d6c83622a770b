// Builds an album from pictures that are already in the album folder, for the
// browser check of the shipped styles; or makes a style's preview picture
// from a screenshot of its album.
//
//   make_album ALBUM TEMPLATES STYLE TITLE INFO PICTURE...   (INFO 0 or 1)
//   make_album --preview SCREENSHOT PREVIEW WIDTH HEIGHT

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Thumbnailer.h"

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 5 && args[0] == "--preview") {
            MakeThumbnail(args[1], args[2], std::stoi(args[3]), std::stoi(args[4]));
            return 0;
        }
        if (args.size() < 6) {
            std::fputs("usage: make_album ALBUM TEMPLATES STYLE TITLE INFO PICTURE...\n"
                       "       make_album --preview SCREENSHOT PREVIEW WIDTH HEIGHT\n",
                       stderr);
            return 2;
        }
        const std::vector<std::string> pictures(args.begin() + 5, args.end());
        const TPageTemplate style(args[2], args[1]);
        std::puts(style.GenerateAlbum(args[0], pictures, args[3], args[4] == "1").c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_album: failed: \"%s\"\n", e.what());
        return 1;
    }
}
