/*
 * Checks that ResizePicture scales a picture to fit a given width, height or both while keeping
 * the aspect ratio, rounding half to even and never below 1 pixel. It also checks that
 * ResizePicture does nothing when no side is used, and throws a runtime_error with an exact
 * message before any change when a size is bad. AutoRotate is run on an 8-bit indexed picture and
 * on a 24-bit copy of it, and its output is compared pixel by pixel. Every table-driven loop
 * labels its failures with SCOPED_TRACE.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "uImageProcessingFunctions.h"

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// Mirrors ResizePicture's four size arguments; a side's value is ignored unless its flag is set,
// as the case with width 7 but no width flag shows.
struct TResize {
    bool useWidth;
    std::int32_t width;
    bool useHeight;
    std::int32_t height;
};

} // namespace

TEST(ResizePicture, FitsTheBoxOrSideKeepingTheAspectRatio)
{
    struct Case {
        int width, height;
        TResize resize;
        int expectedWidth, expectedHeight;
    };
    // With both sides used, the smaller ratio wins: 1600 x 1200 into 800 x 800 gives 0.5 for the
    // width and 0.67 for the height, so 0.5 yields 800 x 600.
    const Case cases[] = {
        {1600, 1200, {true, 800, true, 600}, 800, 600},
        {1600, 1200, {true, 800, true, 800}, 800, 600},  // the width counts
        {1600, 1200, {true, 1000, true, 600}, 800, 600}, // the height counts
        {640, 480, {true, 800, false, 0}, 800, 600},     // enlarged; the unused height is not looked at
        {3, 2, {true, 2, false, 0}, 2, 1},               // Round(4 / 3)
        {3, 2, {false, 0, true, 3}, 4, 3},               // Round(4.5): the even neighbour
        {5, 2, {false, 7, true, 1}, 2, 1},               // Round(2.5)
        {7, 2, {false, 0, true, 1}, 4, 1},               // Round(3.5)
        // A side that rounds to 0 becomes 1: Round(600 / 65000), Round(800 /
        // 65000), Round(600 / 4000) = Round(0.15), Round(1 / 5) are all 0.
        {1, 65000, {true, 800, true, 600}, 1, 600},
        {65000, 1, {true, 800, true, 600}, 800, 1},
        {1, 4000, {true, 800, true, 600}, 1, 600},
        {1, 5, {false, 0, true, 1}, 1, 1},
        {2, 4000, {true, 800, true, 600}, 1, 600},       // Round(0.3)
        {3, 4000, {true, 800, true, 600}, 1, 600},       // Round(0.45)
        {4, 4000, {true, 800, true, 600}, 1, 600},       // Round(0.6)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.resize.width << "x"
                                        << c.resize.height);
        TBitmap picture = RandomPicture(c.width, c.height);
        ResizePicture(picture, c.resize.useWidth, c.resize.width, c.resize.useHeight, c.resize.height);
        EXPECT_EQ(picture.Width(), c.expectedWidth);
        EXPECT_EQ(picture.Height(), c.expectedHeight);
        // Every case, including 8-bit sources from RandomPicture's default, expects 24-bit output.
        EXPECT_EQ(picture.PixelFormat(), pf24bit);
    }
}

// At whole-number distances the weights are 1 and (nearly) 0.
TEST(ResizePicture, SameSizeKeepsThePixels)
{
    const TBitmap original = RandomPicture(23, 11);
    TBitmap picture = original;
    ResizePicture(picture, true, 23, true, 11);
    EXPECT_EQ(PixelBytes(picture), PixelBytes(original));
}

TEST(ResizePicture, WithoutFlagsChangesNothing)
{
    TBitmap empty;
    // With both flags off, neither the empty source nor the height of -3 raises an error.
    ResizePicture(empty, false, 0, false, -3);
    EXPECT_TRUE(empty.Empty());
    const TBitmap original = RandomPicture(5, 4, pf8bit);
    TBitmap picture = original;
    ResizePicture(picture, false, 800, false, 600);
    EXPECT_EQ(picture.PixelFormat(), pf8bit);
    EXPECT_EQ(PixelBytes(picture), PixelBytes(original));
}

TEST(ResizePicture, FailsBeforeTouchingThePicture)
{
    struct Case {
        int width, height;
        TResize resize;
        const char* message;
    };
    // With width 2000000000, a 3 x 2 source gets height 2000000000 x 2 / 3 = 1333333333. When both
    // sides are given, the width ratio is again the smaller one, so the size is the same. For 1 x
    // 3, the height is 3 x 2000000000, which is beyond the 32-bit range.
    const Case cases[] = {
        {0, 0, {true, 10, false, 0}, "Source bitmap too small"},
        {4, 0, {false, 0, true, 10}, "Source bitmap too small"},
        {3, 2, {true, 0, true, 5}, "ResizePicture: the width to resize to is 0; it must be at least 1."},
        {3, 2, {true, 5, true, 0}, "ResizePicture: the height to resize to is 0; it must be at least 1."},
        {3, 2, {false, 5, true, -4}, "ResizePicture: the height to resize to is -4; it must be at least 1."},
        {3, 2, {true, 2000000000, false, 0},
         "ResizePicture: the new size 2000000000 x 1333333333 is too large (more than 500 megapixels)."},
        {3, 2, {true, 2000000000, true, 2000000000},
         "ResizePicture: the new size 2000000000 x 1333333333 is too large (more than 500 megapixels)."},
        {1, 3, {true, 2000000000, false, 0}, "ResizePicture: the new height 6000000000 is out of range."},
        {3, 1, {false, 0, true, 2000000000}, "ResizePicture: the new width 6000000000 is out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const TBitmap original = RandomPicture(c.width, c.height);
        TBitmap picture = original;
        // The lambda captures picture by reference, so the checks below see its state after the
        // throw.
        EXPECT_THAT([&] { ResizePicture(picture, c.resize.useWidth, c.resize.width, c.resize.useHeight, c.resize.height); },
                    ThrowsMessage<std::runtime_error>(StrEq(c.message)));
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
        EXPECT_EQ(PixelBytes(picture), PixelBytes(original));
    }
}

// A 4 x 2 picture of the numbers 1..8, row by row, as colours.
TEST(AutoRotate, TurnsByTheOrientationCodeAndGivesTwentyFourBits)
{
    // Red, green and blue are n, 10n and 20n, so each pixel shows which number it came from; 20 x
    // 8 = 160 still fits in a byte.
    const auto colour = [](int n) {
        return TRGBQuad{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(10 * n), static_cast<std::uint8_t>(20 * n), 0};
    };
    TBitmap indexed(4, 2, pf8bit);
    std::vector<TRGBQuad> palette(256);
    for (int n = 1; n <= 8; ++n) {
        palette[n] = colour(n);
        // n = 5 lands in row 1, column 0, so the numbers fill the picture row by row.
        indexed.ScanLine((n - 1) / 4)[(n - 1) % 4] = static_cast<std::uint8_t>(n);
    }
    indexed.SetPalette(palette);
    TBitmap trueColour = indexed;
    trueColour.SetPixelFormat(pf24bit);

    struct Case {
        int code;
        std::vector<std::vector<int>> expected; // rows from the top
    };
    const std::vector<std::vector<int>> upright = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // Code 3 turns the picture half round, 6 turns it a quarter clockwise and 8 a quarter
    // anticlockwise; every other code, negative ones included, leaves it upright.
    const Case cases[] = {
        {3, {{8, 7, 6, 5}, {4, 3, 2, 1}}},
        {6, {{5, 1}, {6, 2}, {7, 3}, {8, 4}}}, // the old top-left ends top-right
        {8, {{4, 8}, {3, 7}, {2, 6}, {1, 5}}}, // ... and bottom-left
        {1, upright},  {-1, upright}, {0, upright}, {2, upright},   {4, upright},
        {5, upright},  {7, upright},  {9, upright}, {127, upright}, {-128, upright},
    };
    for (const TBitmap* source : {&trueColour, &indexed})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << BitsPerPixel(source->PixelFormat()) << " bits");
            TBitmap picture = *source;
            AutoRotate(picture, c.code);
            EXPECT_EQ(picture.PixelFormat(), pf24bit);
            // ASSERT stops the case on a size mismatch, so the loop below never indexes expected
            // out of bounds.
            ASSERT_EQ(picture.Height(), static_cast<int>(c.expected.size()));
            ASSERT_EQ(picture.Width(), static_cast<int>(c.expected[0].size()));
            for (int y = 0; y < picture.Height(); ++y)
                for (int x = 0; x < picture.Width(); ++x)
                    EXPECT_EQ(picture.Pixel(x, y), colour(c.expected[y][x])) << "at " << x << ", " << y;
        }
}
