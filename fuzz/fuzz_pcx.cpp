// Our PCX reader: any bytes either load or fail with a message, and a failure
// leaves the picture as it was.
#include <stdexcept>

#include "PcxCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TBitmap picture(1, 1, pf24bit);
    picture.ScanLine(0)[1] = 42;
    LooksLikePcx({data, size});
    try {
        LoadPcx({data, size}, picture);
    } catch (const std::runtime_error&) {
        if (picture.Width() != 1 || picture.ScanLine(0)[1] != 42)
            __builtin_trap();
        return 0;
    }
    if (picture.PixelFormat() != pf24bit || picture.Empty())
        __builtin_trap();
    return 0;
}
