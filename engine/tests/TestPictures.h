#pragma once
// Pictures built in code for the engine's tests, the comparisons that go with
// them, and the engine setup (threads, vector form) of one scope.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "SamePixels.h"
#include "TBitmap.h"
#include "uParallel.h"
#include "uPixelTypes.h"
#include "uVectorForms.h"

inline TRGBTriple Rgb(int red, int green, int blue)
{
    return {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(red)};
}

inline TRGBTriple PixelAt(const TBitmap& picture, int x, int y)
{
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
            const double u = double(x) / width, v = double(y) / height;
            double r, g, b;
            if (v < 0.35) { // sky
                r = 90 + 80 * v + 30 * u;
                g = 140 + 70 * v;
                b = 230 - 20 * u;
            } else if (u < 0.3) { // shadowed wall with stripes
                const double stripe = (x / 7) % 2 ? 12 : 0;
                r = 25 + stripe + 20 * v;
                g = 20 + stripe;
                b = 30 + stripe;
            } else if (std::hypot(u - 0.65, v - 0.65) < 0.18) { // saturated ball, clipped highlight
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

// Every pixel of a 24-bit picture set to one grey level.
inline TBitmap SolidBitmap(int width, int height, std::uint8_t level)
{
    return SolidBitmap(width, height, Rgb(level, level, level));
}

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

// Thread count and vector form for one scope; back to the defaults afterwards.
class TEngineSetup {
public:
    TEngineSetup(int threads, TVectorForm form)
    {
        SetEngineThreadCount(threads);
        LimitVectorForms(form);
    }
    ~TEngineSetup()
    {
        SetEngineThreadCount(0);
        LimitVectorForms(TVectorForm::Avx512);
    }
    TEngineSetup(const TEngineSetup&) = delete;
    TEngineSetup& operator=(const TEngineSetup&) = delete;
};

// The ways of running an operation that must all give the bytes of one thread
// and the plain form: every other vector form this processor has on one
// thread, the plain and the widest form on two threads, the widest on three.
struct TEngineWay {
    int Threads;
    TVectorForm Form;
};

inline std::vector<TEngineWay> EngineWays()
{
    std::vector<TEngineWay> ways;
    for (TVectorForm form : AvailableVectorForms())
        if (form != TVectorForm::Plain)
            ways.push_back({1, form});
    ways.push_back({2, TVectorForm::Plain});
    if (WidestVectorForm() != TVectorForm::Plain)
        ways.push_back({2, WidestVectorForm()});
    ways.push_back({3, WidestVectorForm()});
    return ways;
}

inline std::ostream& operator<<(std::ostream& out, const TEngineWay& way)
{
    return out << way.Threads << " threads, " << VectorFormName(way.Form) << " form";
}
