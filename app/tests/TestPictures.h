#pragma once
// Small pictures the main program's tests build.

#include <cstdint>

#include "TBitmap.h"

// A 24-bit picture whose pixels all differ: red x, green y, blue x + 16 y.
inline TBitmap Numbered(int width, int height)
{
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x + 16 * y);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x);
        }
    return picture;
}
