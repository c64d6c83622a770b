/*
 * Builds the pictures that the picture-operation tests run on, and reads and writes single pixels
 * of them. Rgb, PixelAt and SetPixel all keep a pixel's bytes in blue, green, red order, 3 bytes
 * per pixel, so they fit only 24-bit pictures. SolidBitmap and PhotoLikeBitmap fill pixels through
 * SetPixel, while RandomBitmap writes whole rows directly. TEngineSetup sets the thread count and
 * AVX2 use for one scope.
 */
#pragma once
// Pictures and comparisons for the tests of the picture operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "SamePixels.h"
#include "TBitmap.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"
#include "uPixelKernels.h"

inline TRGBTriple Rgb(int red, int green, int blue)
{
    // Fields go blue, green, red, the order SetPixel writes them; the casts wrap values outside
    // 0..255, so callers clamp first.
    return {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(red)};
}

inline TRGBTriple PixelAt(const TBitmap& picture, int x, int y)
{
    // Pixel x starts 3*x bytes into its row, so x = 2 reads bytes 6 to 8.
    const std::uint8_t* p = picture.ScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

inline void SetPixel(TBitmap& picture, int x, int y, TRGBTriple colour)
{
    std::uint8_t* p = picture.ScanLine(y) + 3 * x;
    p[0] = colour.Blue;
    p[1] = colour.Green;
    p[2] = colour.Red;
}

inline std::ostream& operator<<(std::ostream& out, const TRGBTriple& c)
{
    return out << "(r " << int(c.Red) << ", g " << int(c.Green) << ", b " << int(c.Blue) << ")";
}

inline TBitmap SolidBitmap(int width, int height, TRGBTriple colour)
{
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(picture, x, y, colour);
    return picture;
}

// Every byte random, in any format (rows' padding included).
inline TBitmap RandomBitmap(int width, int height, unsigned seed, TPixelFormat format = pf24bit)
{
    TBitmap picture(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (std::size_t i = 0; i < picture.RowStride(); ++i)
            picture.ScanLine(y)[i] = static_cast<std::uint8_t>(random());
    return picture;
}

// Content like a photograph's: a smooth sky, deep shadows, noisy texture,
// sharp edges, flat and saturated patches, clipped highlights.
inline TBitmap PhotoLikeBitmap(int width, int height, unsigned seed = 7)
{
    TBitmap picture(width, height);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // u and v are fractions of the width and height, from 0 up to below 1.
            const double u = double(x) / width, v = double(y) / height;
            double r, g, b;
            if (v < 0.35) { // sky
                r = 90 + 80 * v + 30 * u;
                g = 140 + 70 * v;
                b = 230 - 20 * u;
            } else if (u < 0.3) { // shadowed wall with stripes
                // Bands are 7 pixels wide: x from 0 to 6 adds 0, x from 7 to 13 adds 12.
                const double stripe = (x / 7) % 2 ? 12 : 0;
                r = 25 + stripe + 20 * v;
                g = 20 + stripe;
                b = 30 + stripe;
            } else if (std::hypot(u - 0.65, v - 0.65) < 0.18) { // saturated ball, clipped highlight
                // Light peaks at (0.6, 0.6), off the ball's centre; there red reaches 320 and
                // clamps to 255.
                const double light = 1 - std::hypot(u - 0.6, v - 0.6) / 0.18;
                r = 200 + 120 * light;
                g = 40 + 200 * light * light;
                b = 30 + 200 * light * light;
            } else { // grass-like texture
                r = 60 + 40 * std::sin(x * 0.7) * std::sin(y * 0.3);
                g = 120 + 50 * std::sin(x * 0.2 + y * 0.5);
                b = 40;
            }
            SetPixel(picture, x, y,
                     Rgb(std::clamp(int(r + noise(random)), 0, 255), std::clamp(int(g + noise(random)), 0, 255),
                         std::clamp(int(b + noise(random)), 0, 255)));
        }
    }
    return picture;
}

// Thread count and AVX2 use for one scope; back to the defaults afterwards.
class TEngineSetup {
public:
    TEngineSetup(int threads, bool wide)
    {
        SetEngineThreadCount(threads);
        AllowWideVectors(wide);
    }
    ~TEngineSetup()
    {
        // These are fixed values, not the ones in force before construction, so an inner setup
        // also ends an outer one's settings.
        SetEngineThreadCount(0);
        AllowWideVectors(true);
    }
    // With no copies, each setup's reset runs once.
    TEngineSetup(const TEngineSetup&) = delete;
    TEngineSetup& operator=(const TEngineSetup&) = delete;
};
