// RGB and HSV conversions on values worked out by hand.
#include "uHSV.h"

#include <gtest/gtest.h>

namespace {

struct TColourCase {
    int red, green, blue;
    int h, s, v;
};

TEST(RGBToHSV, HandComputedColours)
{
    const TColourCase cases[] = {
        {255, 255, 0, 42, 255, 255},  // 60 degrees = 42.5 steps -> 42
        {200, 100, 100, 0, 128, 200}, // S = 25500 / 200 = 127.5 -> 128
        {0, 0, 0, 0, 0, 0},
        {77, 77, 77, 0, 0, 77},       // grey: no hue
        {0, 0, 255, 170, 255, 255},   // 240 degrees
        {255, 0, 128, 234, 255, 255}, // -30.1 degrees + 360 = 329.9 -> 233.7
        {0, 200, 200, 128, 255, 200}, // green wins over blue: 180 degrees = 127.5 -> 128
        {200, 200, 0, 42, 255, 200},  // red wins over green
        {10, 60, 30, 102, 212, 60},   // 120 + 60 * 20 / 50 = 144 degrees; S = 212.5 -> 212
    };
    for (const TColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rgb " << c.red << " " << c.green << " " << c.blue);
        const THSVTriple hsv = RGBToHSV(std::uint8_t(c.red), std::uint8_t(c.green), std::uint8_t(c.blue));
        EXPECT_EQ(int(hsv.H), c.h);
        EXPECT_EQ(int(hsv.S), c.s);
        EXPECT_EQ(int(hsv.V), c.v);
    }
}

TEST(HSVToRGB, HandComputedColours)
{
    const TColourCase cases[] = {
        {77, 77, 77, 0, 0, 77},       // S 0: grey of V
        {255, 252, 0, 42, 255, 255},  // sector 0: green = 42 * 6 = 252
        {200, 39, 39, 0, 205, 200},   // p = 200 * 50 / 255 = 39.2
        {200, 100, 100, 0, 128, 200}, // p = 200 * 127 / 255 = 99.6
        {126, 255, 0, 64, 255, 255},  // sector 1: red = 255 - 129
        {0, 255, 90, 100, 255, 255},  // sector 2: blue = 600 - 510
        {0, 198, 200, 128, 255, 200}, // sector 3: green = 200 * (1 - 3 / 255) = 197.6
        {0, 0, 255, 170, 255, 255},   // 240 degrees
        {255, 0, 126, 234, 255, 255}, // sector 5: blue = 255 - 129
        {255, 0, 0, 255, 255, 255},   // 360 degrees is 0
    };
    for (const TColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "hsv " << c.h << " " << c.s << " " << c.v);
        const TRGBTriple rgb = HSVToRGB(std::uint8_t(c.h), std::uint8_t(c.s), std::uint8_t(c.v));
        EXPECT_EQ(int(rgb.Red), c.red);
        EXPECT_EQ(int(rgb.Green), c.green);
        EXPECT_EQ(int(rgb.Blue), c.blue);
    }
}

} // namespace
