#pragma once
// Private to the engine: the arithmetic of one value of each picture operation,
// written once here (the colour conversions are in uHSV.cpp), and the row loops
// built on it.
//
// Every formula below is part of a result that must be identical to the bit on
// every machine and with any number of threads. The engine is compiled with
// -ffp-contract=off and without fast-math, so each expression is evaluated
// exactly in the order written: many exact results land on a half, and a
// different order of the same operations would round some of them the other
// way. Rounding is std::nearbyint (halves to the even neighbour) in the default
// rounding mode.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "uPixelTypes.h"
#include "uVectorForms.h"

// ---------------------------------------------------------------- formulas

// A real value rounded half to even, then clamped to a byte.
inline std::uint8_t RoundToByte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::nearbyint(value), 0.0, 255.0));
}

// The blend result O of one channel, from source s and destination d. The
// products are integer products and the shifts truncate; any mode above 3
// replaces.
inline int BlendChannel(int s, int d, std::uint8_t mode)
{
    switch (mode) {
    case bmHardLight:
        return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
    case bmScreen:
        return 255 - (((255 - s) * (255 - d)) >> 8);
    case bmMultiply:
        return (s * d) >> 8;
    default:
        return s;
    }
}

// O moved towards d by the weight a (0..255): 255 keeps d, 0 gives o. The
// product (d - o) * a is an integer; the division is in double.
inline std::uint8_t MixChannel(int o, int d, int a)
{
    return static_cast<std::uint8_t>(std::nearbyint(o + (d - o) * a / 255.0));
}

// The constant weight of MergeBitmaps for keep percent: divide first, then
// multiply (keep 30 gives exactly 76.5, which goes to 76; keep 90 gives 230).
inline std::uint8_t MergeWeight(int keep)
{
    return RoundToByte(keep / 100.0 * 255);
}

// Sum of the nine weights in row order, starting from 0.0; 1 when that sum is
// exactly 0. The order matters: the first sharpening kernel sums to
// 8.399999999999999, not 8.4.
inline double KernelDivisor(const TKernel& kernel)
{
    double sum = 0.0;
    for (double weight : kernel)
        sum += weight;
    return sum == 0.0 ? 1.0 : sum;
}

// One channel of a 3x3 convolution. above, row and below point at the channel's
// byte in the left pixel of each row of the neighbourhood, so the three taps of
// a row are 3 bytes apart. The nine products are added in row order, top-left
// first, starting from 0.0.
inline std::uint8_t ConvolveChannel(const TKernel& w, double divisor, const std::uint8_t* above,
                                    const std::uint8_t* row, const std::uint8_t* below)
{
    double sum = 0.0;
    sum += w[0] * above[0];
    sum += w[1] * above[3];
    sum += w[2] * above[6];
    sum += w[3] * row[0];
    sum += w[4] * row[3];
    sum += w[5] * row[6];
    sum += w[6] * below[0];
    sum += w[7] * below[3];
    sum += w[8] * below[6];
    return RoundToByte(sum / divisor);
}

// Brightness of a pixel, evaluated left to right in double.
inline std::uint8_t GrayValue(int red, int green, int blue)
{
    return static_cast<std::uint8_t>(std::nearbyint(0.2126 * red + 0.7152 * green + 0.0722 * blue));
}

// One channel value mapped by AdjustLevels: scaled first, the low cut
// subtracted afterwards (v * scale - low, not (v - low) * scale).
inline std::uint8_t LevelValue(int v, double scale, int low)
{
    return RoundToByte(v * scale - low);
}

// The scale of AdjustLevels for one channel.
inline double LevelScale(int low, int high)
{
    return low < high ? 255.0 / (high - low) : 1.0;
}

// A saturation changed by k percent: the product is an integer, the division
// is in double.
inline std::uint8_t SaturationValue(int s, int k)
{
    return RoundToByte((s * (100 + k)) / 100.0);
}

// ---------------------------------------------------------------- row loops

// Asks for the memory 1 KiB ahead of p. The loops that read and write a
// picture in place at a few cycles per byte run up to three times faster with
// it: the processor's own prefetching does not keep up with them. A prefetch
// never faults, so it may point past the end of the picture.
inline void PrefetchAhead(const void* p)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 1024));
}

// Each loop below works on one row (or one row of each picture involved) and
// gives the same bytes in every form; the form is VectorForm().

// The rounded quotient n / d of the 3x3 filter for an integer sum n (|n| <=
// 32640) and an integer divisor d (1..128), in integer arithmetic only:
// RoundToByte(n / double(d)) for every such n and d (the tests try them all).
// n is clamped to 0 .. 255 d first (which changes no result), then
// p = n + floor(d / 2) is divided by d through a multiplication,
// q = floor(2p * Magic / 2^(16 + Shift)), exact for every p below 2^15; that
// rounds halves up, so a quotient that was exactly a half and went up to an
// odd q comes back down by one.
struct TIntegerQuotient {
    std::int16_t Divisor = 1;
    std::uint16_t Magic = 1u << 15;
    int Shift = 0;
};

// The quotient parameters for divisor d (1..128).
TIntegerQuotient MakeIntegerQuotient(int d);

// Whether sum n lies exactly half way between two quotients, n = (q - 1/2) d
// for a result q of 1..255 (only an even divisor has such sums): where the
// rounding of halves decides.
inline bool IntegerQuotientIsHalf(const TIntegerQuotient& q, int n)
{
    const int d = q.Divisor;
    return d % 2 == 0 && n > 0 && n < 255 * d && (n + d / 2) % d == 0;
}

// The integer quotient of one sum, as the vector forms compute it lane by lane.
inline std::uint8_t IntegerQuotient(const TIntegerQuotient& q, int n)
{
    const int d = q.Divisor;
    const unsigned p = static_cast<unsigned>(std::clamp(n, 0, 255 * d) + d / 2);
    unsigned quotient = (2 * p * q.Magic) >> (16 + q.Shift);
    if (quotient * d == p && d % 2 == 0)
        quotient -= quotient & 1;
    return static_cast<std::uint8_t>(quotient);
}

// A kernel prepared for ConvolveRow.
struct TFilterPlan {
    TKernel Weights{};
    double Divisor = 1; // KernelDivisor(Weights)
    // The integer form: each weight is IntegerWeights[i] / Scale, a signed
    // byte either way round (-127..127), and the positive integer weights add up to at most 128,
    // the negative ones to at least -128, so that every sum of 255-bounded
    // products lies within +-32640 and is exact in 16 bits. The integer weights are negated when
    // the divisor is negative, so that the integer divisor (their sum, or 1
    // when it is 0) is 1..128 and the quotient the same.
    //
    // Scale 1 (integer weights): the real sum of the definition is exactly
    // the integer sum, so the integer quotient is the result for every sum.
    //
    // Scale above 1 (weights with one decimal, as the sharpening kernels
    // have): the real sum of a pixel carries the roundings of its products
    // and partial sums, about 1e-12 off the integer sum / Scale. That never
    // moves a quotient across a rounding boundary, so the result is the
    // integer quotient, except where the integer sum lies exactly half way
    // (IntegerQuotientIsHalf): there the roundings decide, in either
    // direction, and those bytes come from the real formula. The form is
    // taken only for the engine's own kernels, for each of which a test
    // walks every partial sum the real formula can reach.
    bool Integer = false;
    int Scale = 1;
    std::array<std::int16_t, 9> IntegerWeights{};
    TIntegerQuotient Quotient;
};

TFilterPlan MakeFilterPlan(const TKernel& kernel);

// Writes the filtered row to out (3 * width bytes): the first and last pixels
// copied from row, every other pixel convolved from above, row and below.
// width is at least 3.
void ConvolveRow(const TFilterPlan& plan, const std::uint8_t* above, const std::uint8_t* row,
                 const std::uint8_t* below, std::uint8_t* out, int width);

// destination[i] := MixChannel(BlendChannel(source[i], destination[i]), destination[i], alpha[i])
// for count bytes.
void BlendRow(const std::uint8_t* source, std::uint8_t* destination, const std::uint8_t* alpha,
              std::size_t count, std::uint8_t mode);

// Grey (and then, if invert, 255 minus it) on all three channels of each pixel.
void GrayRow(std::uint8_t* row, int width, bool invert);

// The grey of each of width pixels of row (GrayValue) into out, one byte each.
void GrayToBytesRow(const std::uint8_t* row, int width, std::uint8_t* out);

// Byte i of a row of pixels (count bytes) becomes maps[i % 3] of its value:
// one lookup table for each of blue, green and red.
using TChannelMaps = std::array<std::array<std::uint8_t, 256>, 3>;
void MapRow(std::uint8_t* row, std::size_t count, const TChannelMaps& maps);

// Each of count bytes c becomes 255 - c.
void InvertRow(std::uint8_t* row, std::size_t count);

// Each pixel through RGBToHSV, its saturation S replaced by saturation[S], and
// back through HSVToRGB. Lives with the conversions, in uHSV.cpp.
void SaturateRow(std::uint8_t* row, int width, const std::array<std::uint8_t, 256>& saturation);

// The integer quotients of count sums (|sum| <= 32640) into out, in the current
// vector form: the last step of ConvolveRow for an integer plan, open to the
// tests so that they can try every sum.
void IntegerQuotientRow(const TIntegerQuotient& quotient, const std::int16_t* sums, std::uint8_t* out,
                        std::size_t count);
