#pragma once
// Conversions between RGB and HSV with every value a byte. The hue is scaled to
// 0..255 (255/360 of the angle in degrees), so a colour that goes there and
// back comes back with its hue moved to the nearest of 256 steps.

#include <cstdint>

#include "uPixelTypes.h"

struct THSVTriple {
    std::uint8_t H = 0; // hue, 0..255 for 0..360 degrees; 0 when S is 0
    std::uint8_t S = 0; // saturation, 0..255
    std::uint8_t V = 0; // value: the largest of red, green and blue
    friend bool operator==(const THSVTriple&, const THSVTriple&) = default;
};

THSVTriple RGBToHSV(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

TRGBTriple HSVToRGB(std::uint8_t H, std::uint8_t S, std::uint8_t V);
