// Our BMP reader: any bytes either load or fail with a message, and a failure
// leaves the picture as it was.
#include <cstring>
#include <stdexcept>

#include "TBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TBitmap picture(2, 1, pf24bit);
    picture.ScanLine(0)[0] = 42;
    try {
        picture.LoadFromBmp({data, size});
    } catch (const std::runtime_error&) {
        if (picture.Width() != 2 || picture.ScanLine(0)[0] != 42)
            __builtin_trap();
        return 0;
    }
    // What loaded must save and load again to the same pixels.
    TBitmap again;
    again.LoadFromBmp(picture.SaveToBmp());
    if (again.Width() != picture.Width() || again.Height() != picture.Height()
        || again.PixelFormat() != picture.PixelFormat())
        __builtin_trap();
    for (int y = 0; y < picture.Height() && !picture.Empty(); ++y)
        if (std::memcmp(again.ScanLine(y), picture.ScanLine(y), picture.RowBytes()) != 0)
            __builtin_trap();
    return 0;
}
