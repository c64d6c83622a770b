#include "uFraming.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

#include "SamePixels.h"
#include "TCanvas.h"

using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

constexpr TColor Fill = 0x00A000;  // green
constexpr TColor Outer = 0x0000FF; // red
constexpr TColor Inner = 0xFF0000; // blue
constexpr TColor Background = 0x404040;
constexpr TColor DarkBlue = 0x800000;

TRGBQuad Quad(TColor c)
{
    return {GetBValue(c), GetGValue(c), GetRValue(c), 0};
}

TRGBQuad Colour(const TBitmap& picture, int x, int y)
{
    TRGBQuad q = picture.Pixel(x, y);
    q.Reserved = 0;
    return q;
}

// A picture whose every pixel differs from its neighbours and from the frame
// colours: blue = x, green = y, red = 7.
TBitmap Pattern(int width, int height, TPixelFormat format = pf24bit)
{
    TBitmap picture(width, height, format);
    const int bpp = format == pf32bit ? 4 : 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + x * bpp;
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 7;
        }
    return picture;
}

TRGBQuad PatternAt(int x, int y)
{
    return {std::uint8_t(x), std::uint8_t(y), 7, 0};
}

TBitmap Solid(int width, int height, TColor color)
{
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = GetBValue(color), p[1] = GetGValue(color), p[2] = GetRValue(color);
        }
    return picture;
}

struct TFrameSettings {
    std::int32_t FW = 0, FH = 0, O = 0, I = 0;
};

void Frame(TBitmap& picture, const TFrameSettings& f)
{
    AddFrameAndCaption(picture, false, "", TFont{}, 0, true, false, f.FW, f.FH, Fill, f.O, Outer, f.I, Inner);
}

} // namespace

TEST(ShadowColor, WhiteBehindDarkBlackBehindLight)
{
    struct Case { TColor color; TColor shadow; };
    const Case cases[] = {
        {12632256, clBlack},             // silver, 192 x 3 = 576
        {DarkBlue, clWhite},             // 128
        {clBlack, clWhite},
        {clWhite, clBlack},
        {RGB(127, 127, 128), clWhite},   // 382
        {RGB(127, 128, 128), clBlack},   // 383
        {TColor(0x80000000u | 0x0000FF), clWhite}, // the high byte is not a colour
        {TColor(0xFF000000u | 0xFFFFFF), clBlack},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadowColor(c.color), c.shadow) << std::hex << c.color;
}

TEST(AddFrameAndCaption, DoesNothingWithoutFrameAndCaption)
{
    TBitmap picture = Pattern(5, 4);
    const TBitmap before = picture;
    AddFrameAndCaption(picture, false, "Text", TFont{}, 0, false, true, 9, 9, Fill, 9, Outer, 9, Inner);
    EXPECT_TRUE(SamePixels(before, picture));
}

TEST(AddFrameAndCaption, HundredByEightyPictureInAFrame)
{
    TBitmap picture = Pattern(100, 80);
    Frame(picture, {20, 10, 1, 1});
    ASSERT_EQ(picture.Width(), 144);
    ASSERT_EQ(picture.Height(), 104);
    EXPECT_EQ(Colour(picture, 22, 12), PatternAt(0, 0));
    EXPECT_EQ(Colour(picture, 121, 91), PatternAt(99, 79));
    for (auto [x, y] : {std::pair{0, 0}, {143, 0}, {0, 103}, {143, 103}, {70, 0}, {70, 103}, {0, 50}, {143, 50}})
        EXPECT_EQ(Colour(picture, x, y), Quad(Outer)) << x << ", " << y;
    for (auto [x, y] : {std::pair{21, 11}, {122, 11}, {21, 92}, {122, 92}, {70, 11}, {70, 92}, {21, 50}, {122, 50}})
        EXPECT_EQ(Colour(picture, x, y), Quad(Inner)) << x << ", " << y;
    for (auto [x, y] : {std::pair{1, 1}, {142, 102}, {20, 10}, {123, 93}, {70, 10}, {70, 93}, {20, 50}, {123, 50}})
        EXPECT_EQ(Colour(picture, x, y), Quad(Fill)) << x << ", " << y;
}

// Every pixel against the frame as it should look: an outer line O pixels wide
// along the edges (width 0: the top row and left column only), an inner line I
// pixels wide around the picture (width 0: an L just right of and below it),
// the fill elsewhere, and the picture on top.
TEST(AddFrameAndCaption, BorderWidthsIncludingZero)
{
    const TFrameSettings cases[] = {
        {5, 3, 1, 1}, {5, 3, 2, 2}, {5, 3, 3, 3}, {5, 3, 2, 3}, {4, 4, 0, 1}, {4, 4, 1, 0}, {4, 4, 0, 0}, {3, 5, 0, 2},
    };
    const int w = 6, h = 4;
    for (const TFrameSettings& f : cases) {
        SCOPED_TRACE(testing::Message() << "FW " << f.FW << " FH " << f.FH << " O " << f.O << " I " << f.I);
        TBitmap picture = Pattern(w, h);
        Frame(picture, f);
        const int width = w + 2 * (f.O + f.FW + f.I), height = h + 2 * (f.O + f.FH + f.I);
        ASSERT_EQ(picture.Width(), width);
        ASSERT_EQ(picture.Height(), height);
        const int px = f.O + f.FW + f.I, py = f.O + f.FH + f.I; // the picture's top-left
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                TRGBQuad expected = Quad(Fill);
                const bool outer = f.O == 0 ? x == 0 || y == 0
                                            : x < f.O || y < f.O || x >= width - f.O || y >= height - f.O;
                const bool inner = f.I == 0 ? (x == px + w && y >= py && y <= py + h)
                                                  || (y == py + h && x >= px && x <= px + w)
                                            : x >= px - f.I && x < px + w + f.I && y >= py - f.I && y < py + h + f.I;
                if (outer)
                    expected = Quad(Outer);
                if (inner)
                    expected = Quad(Inner);
                if (x >= px && x < px + w && y >= py && y < py + h)
                    expected = PatternAt(x - px, y - py);
                ASSERT_EQ(Colour(picture, x, y), expected) << "pixel " << x << ", " << y;
            }
    }
}

TEST(AddFrameAndCaption, KeepsThePixelFormat)
{
    TBitmap picture = Pattern(3, 2, pf32bit);
    Frame(picture, {2, 2, 1, 1});
    EXPECT_EQ(picture.PixelFormat(), pf32bit);
    EXPECT_EQ(Colour(picture, 4, 4), PatternAt(0, 0));

    TBitmap indexed(3, 2, pf8bit);
    EXPECT_THAT([&] { Frame(indexed, {2, 2, 1, 1}); },
                ThrowsMessage<std::runtime_error>(StrEq("AddFrameAndCaption: the picture is not true-color.")));
}

// Negative widths are taken as they come: the frame shrinks and the picture
// is cut, but nothing is written outside the new picture.
TEST(AddFrameAndCaption, NegativeWidthsShrinkTheFrame)
{
    TBitmap picture = Pattern(100, 80);
    Frame(picture, {-30, -5, 1, 1});
    ASSERT_EQ(picture.Width(), 100 + 2 - 60 + 2);
    ASSERT_EQ(picture.Height(), 80 + 2 - 10 + 2);
    // The picture sits at (1 - 30 + 1, 1 - 5 + 1) = (-28, -3).
    EXPECT_EQ(Colour(picture, 10, 10), PatternAt(38, 13));

    for (const TFrameSettings& f : {TFrameSettings{2, 2, -1, -1}, {2, 2, -2, 3}, {1, 1, 3, -3}}) {
        TBitmap small = Pattern(10, 10);
        Frame(small, f);
        EXPECT_EQ(small.Width(), 10 + 2 * (f.FW + f.O + f.I));
    }
}

TEST(AddFrameAndCaption, FramesThatCannotBeMadeFailBeforeAnyChange)
{
    const TFrameSettings cases[] = {{-60, 0, 0, 0}, {-51, 0, 1, 0}, {0, -40, 0, 0}, {INT_MAX, 0, 0, 0},
                                    {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {30000, 30000, 0, 0}};
    for (const TFrameSettings& f : cases) {
        TBitmap picture = Pattern(100, 80);
        const TBitmap before = picture;
        EXPECT_THAT([&] { Frame(picture, f); },
                    ThrowsMessage<std::runtime_error>(StartsWith("AddFrameAndCaption: the framed picture would be ")))
            << f.FW << " " << f.FH << " " << f.O << " " << f.I;
        EXPECT_TRUE(SamePixels(before, picture));
    }
}

// The caption probes below use "123456789" in Arial (Liberation Sans) at
// 15 points, 20 pixels per em: 9 x 1139 / 2048 x 20 = 100.1 -> 100 pixels
// wide, a line 19 + 5 = 24 high. Underlined, its underline is the row
// y + 20 from x to x + 99, which pins the text's position to the pixel; the
// shadow's underline is the row below from x + 1 to x + 100.
namespace {

const std::string Digits = "123456789";

TFont CaptionFont(TColor color)
{
    TFont font;
    font.Name = "Arial";
    font.Size = 15;
    font.Color = color;
    font.Style = {fsUnderline};
    return font;
}

struct TCaptionCase {
    const char* name;
    int width, height;  // the picture before the frame
    bool frame, onFrame;
    std::uint8_t placement;
    TRect r;            // worked out by hand
    int x, y;
};

void PrintTo(const TCaptionCase& c, std::ostream* os)
{
    *os << c.name;
}

// No frame on 400 x 100: R = (1, 1, 399, 99).
// Frame FW 40, FH 30, O 2, I 3 on 300 x 60: the picture becomes 390 x 130.
//   on the picture: R = (46, 36, 344, 94)
//   top band:       R = (46, 3, 344, 31)
//   bottom band:    R = (46, 99, 344, 127)
// x: left + 1, (left + right) div 2 - 50, right - 102.
// y: top + 1, bottom - 26.
const TCaptionCase CaptionCases[] = {
    {"Picture0", 400, 100, false, false, 0, {1, 1, 399, 99}, 2, 2},
    {"Picture1", 400, 100, false, false, 1, {1, 1, 399, 99}, 150, 2},
    {"Picture2", 400, 100, false, false, 2, {1, 1, 399, 99}, 297, 2},
    {"Picture3", 400, 100, false, false, 3, {1, 1, 399, 99}, 2, 73},
    {"Picture4", 400, 100, false, false, 4, {1, 1, 399, 99}, 150, 73},
    {"Picture5", 400, 100, false, false, 5, {1, 1, 399, 99}, 297, 73},
    {"FramedPicture0", 300, 60, true, false, 0, {46, 36, 344, 94}, 47, 37},
    {"FramedPicture1", 300, 60, true, false, 1, {46, 36, 344, 94}, 145, 37},
    {"FramedPicture2", 300, 60, true, false, 2, {46, 36, 344, 94}, 242, 37},
    {"FramedPicture3", 300, 60, true, false, 3, {46, 36, 344, 94}, 47, 68},
    {"FramedPicture4", 300, 60, true, false, 4, {46, 36, 344, 94}, 145, 68},
    {"FramedPicture5", 300, 60, true, false, 5, {46, 36, 344, 94}, 242, 68},
    {"Frame0", 300, 60, true, true, 0, {46, 3, 344, 31}, 47, 4},
    {"Frame1", 300, 60, true, true, 1, {46, 3, 344, 31}, 145, 4},
    {"Frame2", 300, 60, true, true, 2, {46, 3, 344, 31}, 242, 4},
    {"Frame3", 300, 60, true, true, 3, {46, 99, 344, 127}, 47, 101},
    {"Frame4", 300, 60, true, true, 4, {46, 99, 344, 127}, 145, 101},
    {"Frame5", 300, 60, true, true, 5, {46, 99, 344, 127}, 242, 101},
    // A caption meant for the frame, without one, goes on the picture.
    {"FrameOff1", 400, 100, false, true, 1, {1, 1, 399, 99}, 150, 2},
};

class CaptionPlacement : public testing::TestWithParam<TCaptionCase> {};

} // namespace

TEST_P(CaptionPlacement, LandsInsideItsRectangleWithTheShadowOnThePictureOnly)
{
    const TCaptionCase& c = GetParam();
    const TFont font = CaptionFont(clSilver);
    auto run = [&](bool caption) {
        TBitmap picture = Solid(c.width, c.height, Background);
        AddFrameAndCaption(picture, caption, Digits, font, c.placement, c.frame, c.onFrame, 40, 30, Fill, 2, Outer, 3,
                           Inner);
        return picture;
    };
    const TBitmap without = run(false);
    const TBitmap with = run(true);
    ASSERT_EQ(with.Width(), without.Width());

    // The underline: exactly from x to x + 99 in the font colour.
    const int row = c.y + 20;
    for (int x = c.x; x < c.x + 100; ++x)
        ASSERT_EQ(Colour(with, x, row), Quad(clSilver)) << "underline at " << x;
    EXPECT_NE(Colour(with, c.x - 1, row), Quad(clSilver));
    EXPECT_NE(Colour(with, c.x + 100, row), Quad(clSilver));

    // The shadow's underline ends one pixel further right, one row lower.
    const bool shadow = !(c.frame && c.onFrame);
    EXPECT_EQ(Colour(with, c.x + 100, row + 1), shadow ? Quad(clBlack) : Colour(without, c.x + 100, row + 1));

    for (int y = 0; y < with.Height(); ++y)
        for (int x = 0; x < with.Width(); ++x) {
            const bool inside = x >= c.r.Left && x < c.r.Right && y >= c.r.Top && y < c.r.Bottom;
            if (!inside) {
                ASSERT_EQ(Colour(with, x, y), Colour(without, x, y)) << "outside R at " << x << ", " << y;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(AddFrameAndCaption, CaptionPlacement, testing::ValuesIn(CaptionCases),
                         [](const testing::TestParamInfo<TCaptionCase>& p) { return std::string(p.param.name); });

TEST(AddFrameAndCaption, DarkCaptionsGetAWhiteShadow)
{
    TBitmap picture = Solid(400, 100, Background);
    AddFrameAndCaption(picture, true, Digits, CaptionFont(DarkBlue), 1, false, false, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Colour(picture, 150, 22), Quad(DarkBlue));
    EXPECT_EQ(Colour(picture, 250, 23), Quad(clWhite));
}

TEST(AddFrameAndCaption, PlacementsAboveFiveDrawNoCaption)
{
    for (int placement : {6, 7, 255}) {
        TBitmap picture = Solid(400, 100, Background);
        const TBitmap before = picture;
        AddFrameAndCaption(picture, true, Digits, CaptionFont(clSilver), std::uint8_t(placement), false, false, 0, 0,
                           0, 0, 0, 0, 0);
        EXPECT_TRUE(SamePixels(before, picture));
    }
    TBitmap framed = Pattern(50, 40);
    TBitmap expected = framed;
    AddFrameAndCaption(framed, true, Digits, CaptionFont(clSilver), 7, true, true, 10, 30, Fill, 1, Outer, 1, Inner);
    Frame(expected, {10, 30, 1, 1});
    EXPECT_TRUE(SamePixels(expected, framed));
}

TEST(AddFrameAndCaption, CopyrightSignIsDrawn)
{
    TBitmap picture = Solid(100, 40, Background);
    const TBitmap before = picture;
    TFont font = CaptionFont(clWhite);
    font.Style = {};
    AddFrameAndCaption(picture, true, "\xC2\xA9", font, 0, false, false, 0, 0, 0, 0, 0, 0, 0);
    int changed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            changed += !(Colour(picture, x, y) == Colour(before, x, y));
    EXPECT_GT(changed, 20);
}
