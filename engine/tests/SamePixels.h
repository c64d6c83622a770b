#pragma once
// Whether two pictures are the same to the byte: size, format and every
// pixel (the row padding is not a pixel). The failure names the first byte
// that differs.

#include <gtest/gtest.h>

#include <cstddef>

#include "TBitmap.h"

inline testing::AssertionResult SamePixels(const TBitmap& expected, const TBitmap& actual)
{
    if (expected.Width() != actual.Width() || expected.Height() != actual.Height()
        || expected.PixelFormat() != actual.PixelFormat())
        return testing::AssertionFailure() << "size or format differs";
    for (int y = 0; y < expected.Height() && !expected.Empty(); ++y) {
        const std::uint8_t* e = expected.ScanLine(y);
        const std::uint8_t* a = actual.ScanLine(y);
        for (std::size_t i = 0; i < expected.RowBytes(); ++i)
            if (e[i] != a[i])
                return testing::AssertionFailure() << "row " << y << ", byte " << i << ": expected " << int(e[i])
                                                   << ", got " << int(a[i]);
    }
    return testing::AssertionSuccess();
}
