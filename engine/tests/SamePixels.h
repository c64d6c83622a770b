#pragma once
// Whether two pictures are the same to the byte: size, format and every
// pixel (the row padding is not a pixel).

#include <cstring>

#include "TBitmap.h"

inline bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height() && !a.Empty(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowBytes()) != 0)
            return false;
    return true;
}
