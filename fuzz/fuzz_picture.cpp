// The whole picture loader: content sniffing and every reader (libjpeg-turbo,
// libpng, libtiff, LibRaw, exiv2 and our own). The first byte picks the file
// name extension that breaks ties; the rest is the file.
#include <stdexcept>

#include "ImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const extensions[] = {".jpg", ".tif", ".png", ".bmp", ".pcx", ".nef", ".cr2", ".dng",
                                             ".raf", ".crw", ".mrw", ".orf", ".x3f", ".pef", ".txt", ""};
    if (size < 1)
        return 0;
    TBitmap picture;
    TIOParams params;
    try {
        LoadPictureFromMemory({data + 1, size - 1}, extensions[data[0] % 16], picture, params);
    } catch (const ELoadAborted&) {
        return 0;
    }
    if (picture.PixelFormat() != pf24bit)
        __builtin_trap();
    return 0;
}
