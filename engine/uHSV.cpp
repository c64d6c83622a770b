#include "uHSV.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "uPixelKernels.h"

namespace {

// The order of the floating-point operations below is part of the result: the
// hue passes through a byte, and many hues land exactly on a half step (60
// degrees is 42.5 steps, stored as 42), so a different order would round some
// of them the other way. Both are inline so that the AVX2 form of the
// saturation loop rounds with one instruction instead of a library call.

[[gnu::always_inline]] inline THSVTriple ToHSV(int r, int g, int b)
{
    const int v = std::max({r, g, b});
    const int delta = v - std::min({r, g, b});
    THSVTriple hsv;
    hsv.V = static_cast<std::uint8_t>(v);
    // delta > 0 gives S >= 1 (255 * delta / v >= 1), so S is 0 exactly for greys.
    if (v == 0 || delta == 0)
        return hsv;
    hsv.S = static_cast<std::uint8_t>(std::nearbyint(255 * delta / static_cast<double>(v)));
    // Red wins ties, then green.
    double h;
    if (v == r)
        h = (60 * (g - b)) / static_cast<double>(delta);
    else if (v == g)
        h = 120 + (60 * (b - r)) / static_cast<double>(delta);
    else
        h = 240 + (60 * (r - g)) / static_cast<double>(delta);
    if (h < 0)
        h += 360;
    hsv.H = static_cast<std::uint8_t>(std::nearbyint((h * 255) / 360));
    return hsv;
}

[[gnu::always_inline]] inline TRGBTriple ToRGB(std::uint8_t H, std::uint8_t S, std::uint8_t V)
{
    if (S == 0)
        return {V, V, V};
    double h = (H / 255.0) * 360;
    if (h >= 360)
        h = 0;
    const double s = S / 255.0;
    const double v = V / 255.0;
    h = h / 60;
    const int i = static_cast<int>(h);
    const double f = h - i;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    double r, g, b;
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
    const auto byte = [](double x) { return static_cast<std::uint8_t>(std::nearbyint(x * 255)); };
    return {byte(b), byte(g), byte(r)};
}

using TSaturationMap = std::array<std::uint8_t, 256>;

[[gnu::always_inline]] inline void SaturatePixels(std::uint8_t* row, int width, const TSaturationMap& saturation)
{
    for (int x = 0; x < width; ++x, row += 3) {
        const THSVTriple hsv = ToHSV(row[2], row[1], row[0]);
        const TRGBTriple rgb = ToRGB(hsv.H, saturation[hsv.S], hsv.V);
        row[0] = rgb.Blue;
        row[1] = rgb.Green;
        row[2] = rgb.Red;
    }
}

#if LUMETTA_X86_VECTORS
AVX2_FUNCTIONS_BEGIN
void SaturatePixelsAvx2(std::uint8_t* row, int width, const TSaturationMap& saturation)
{
    SaturatePixels(row, width, saturation);
}
AVX2_FUNCTIONS_END
#endif

} // namespace

THSVTriple RGBToHSV(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return ToHSV(red, green, blue);
}

TRGBTriple HSVToRGB(std::uint8_t H, std::uint8_t S, std::uint8_t V)
{
    return ToRGB(H, S, V);
}

void SaturateRow(std::uint8_t* row, int width, const std::array<std::uint8_t, 256>& saturation)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() >= TVectorForm::Avx2)
        return SaturatePixelsAvx2(row, width, saturation);
#endif
    SaturatePixels(row, width, saturation);
}
