// The whole picture loader: content sniffing and every reader (libjpeg-turbo,
// libpng, libtiff, LibRaw, exiv2 and our own). The first byte picks the file
// name extension that breaks ties (low four bits) and where a JPEG's decoding
// is split between two threads (high four bits: 0 as for a real picture,
// else a row from 0 to 42); the rest is the file.
#include <stdexcept>

#include "ImageIO.h"
#include "PictureCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const extensions[] = {".jpg", ".tif", ".png", ".bmp", ".pcx", ".nef", ".cr2", ".dng",
                                             ".raf", ".crw", ".mrw", ".orf", ".x3f", ".pef", ".txt", ""};
    if (size < 1)
        return 0;
    const int split = data[0] >> 4;
    SetJpegSplitRowForTesting(split == 0 ? -1 : (split - 1) * 3);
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
