// Makes an album style's preview picture from a screenshot of its album, with
// the album's own thumbnailer (see data/album/README.md).
//
//   make_preview SCREENSHOT PREVIEW WIDTH HEIGHT

#include <cstdio>
#include <exception>
#include <string>

#include "Thumbnailer.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: make_preview SCREENSHOT PREVIEW WIDTH HEIGHT\n", stderr);
        return 2;
    }
    try {
        MakeThumbnail(argv[1], argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
        return 0;
    } catch (const std::exception&) {
        std::fprintf(stderr, "make_preview: cannot make \"%s\" from \"%s\".\n", argv[2], argv[1]);
        return 1;
    }
}
