#pragma once
// Pictures for the geometry tests, built in code.

#include <cstdint>
#include <random>
#include <vector>

#include "TBitmap.h"

// A picture whose pixel bytes are random (seeded, so the same on every run),
// with the padding at the end of each row left zero. Indexed formats get a
// palette of distinct colours, so that a lost palette shows in Pixel().
inline TBitmap RandomPicture(int width, int height, TPixelFormat format = pf24bit, unsigned seed = 1)
{
    TBitmap picture(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (std::size_t i = 0; i < picture.RowBytes(); ++i)
            row[i] = static_cast<std::uint8_t>(random());
        // Bits of the last byte that are not pixels stay zero.
        const int usedBits = static_cast<int>(width * BitsPerPixel(format) % 8);
        if (usedBits != 0)
            row[picture.RowBytes() - 1] &= static_cast<std::uint8_t>(0xFF << (8 - usedBits));
    }
    std::vector<TRGBQuad> palette = picture.Palette();
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(i * 7 + 3), 0};
    picture.SetPalette(palette);
    return picture;
}

// The pixel bytes of every row (without the padding), top row first.
inline std::vector<std::uint8_t> PixelBytes(const TBitmap& picture)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < picture.Height(); ++y)
        bytes.insert(bytes.end(), picture.ScanLine(y), picture.ScanLine(y) + picture.RowBytes());
    return bytes;
}
