#pragma once
// The value types of 24-bit pictures and their operations, shared by the
// operations and by the row kernels below them.

#include <array>
#include <cstdint>

// One pixel of a 24-bit picture.
struct TRGBTriple {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    friend bool operator==(const TRGBTriple&, const TRGBTriple&) = default;
};

// Blend modes of BlendPixel and the merges. 0 and any value above 3 replace.
enum TBlendMode : std::uint8_t { bmReplace = 0, bmHardLight = 1, bmScreen = 2, bmMultiply = 3 };

// Nine weights of a 3x3 kernel in row order, top-left first.
using TKernel = std::array<double, 9>;
