#include "bmpRot.h"

#include <gtest/gtest.h>

#include <functional>

#include "TestPictures.h"

namespace {

struct TTurnCase {
    const char* name;
    std::function<void(TBitmap&)> turn;
    bool swapsSides;
    // Where the pixel at (x, y) of a width x height picture lands.
    std::function<std::pair<int, int>(int x, int y, int width, int height)> target;
};

const TTurnCase Turns[] = {
    {"Rotate90", Rotate90, true, [](int x, int y, int width, int) { return std::pair{y, width - 1 - x}; }},
    {"Rotate180", Rotate180, false,
     [](int x, int y, int width, int height) { return std::pair{width - 1 - x, height - 1 - y}; }},
    {"Rotate270", Rotate270, true, [](int x, int y, int, int height) { return std::pair{height - 1 - y, x}; }},
};

} // namespace

// Every depth, with odd widths so that 1- and 4-bit rows end inside a byte.
// 21 x 300 turns in several tiles (8 rows of 256 pixels), the last ones cut short.
TEST(Rotate, MovesEveryPixelOfEveryFormatAndKeepsThePalette)
{
    const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
    const int sizes[][2] = {{13, 3}, {3, 13}, {21, 300}};
    for (const TTurnCase& turn : Turns)
        for (TPixelFormat format : formats)
            for (const auto& size : sizes) {
                SCOPED_TRACE(testing::Message() << turn.name << ", " << BitsPerPixel(format) << " bits, " << size[0]
                                                << "x" << size[1]);
                const TBitmap original = RandomPicture(size[0], size[1], format);
                TBitmap picture = original;
                turn.turn(picture);
                ASSERT_EQ(picture.Width(), turn.swapsSides ? size[1] : size[0]);
                ASSERT_EQ(picture.Height(), turn.swapsSides ? size[0] : size[1]);
                EXPECT_EQ(picture.PixelFormat(), format);
                EXPECT_EQ(picture.Palette(), original.Palette());
                for (int y = 0; y < size[1]; ++y)
                    for (int x = 0; x < size[0]; ++x) {
                        const auto [tx, ty] = turn.target(x, y, size[0], size[1]);
                        ASSERT_EQ(picture.Pixel(tx, ty), original.Pixel(x, y)) << "pixel " << x << ", " << y;
                    }
            }
}
