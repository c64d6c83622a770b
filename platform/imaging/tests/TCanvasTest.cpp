#include "TCanvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FontRenderer.h"

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

constexpr TColor Red = 0x0000FF;
constexpr TColor Blue = 0xFF0000;
constexpr TColor Green = 0x00FF00;

TRGBQuad Quad(TColor c)
{
    return {GetBValue(c), GetGValue(c), GetRValue(c), 0};
}

TBitmap Solid(int width, int height, TColor color, TPixelFormat format = pf24bit)
{
    TBitmap picture(width, height, format);
    const int bpp = format == pf32bit ? 4 : 3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + x * bpp;
            p[0] = GetBValue(color), p[1] = GetGValue(color), p[2] = GetRValue(color);
        }
    return picture;
}

// A row of grey pixels with the given values.
TBitmap GreyRow(const std::vector<int>& values)
{
    TBitmap picture(int(values.size()), 1, pf24bit);
    for (std::size_t x = 0; x < values.size(); ++x)
        for (int c = 0; c < 3; ++c)
            picture.ScanLine(0)[3 * x + c] = std::uint8_t(values[x]);
    return picture;
}

std::vector<int> RedChannelOfRow(const TBitmap& picture, int y)
{
    std::vector<int> values;
    for (int x = 0; x < picture.Width(); ++x)
        values.push_back(picture.Pixel(x, y).Red);
    return values;
}

TRGBQuad Colour(const TBitmap& picture, int x, int y)
{
    TRGBQuad q = picture.Pixel(x, y);
    q.Reserved = 0;
    return q;
}

// Every pixel that differs between two pictures of one size lies inside area.
void ExpectChangesOnlyInside(const TBitmap& before, const TBitmap& after, const TRect& area)
{
    for (int y = 0; y < before.Height(); ++y) {
        for (int x = 0; x < before.Width(); ++x) {
            if (!(x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom)) {
                ASSERT_EQ(Colour(before, x, y), Colour(after, x, y)) << "pixel " << x << ", " << y;
            }
        }
    }
}

TFont Arial(int size, TFontStyles style = {})
{
    TFont font;
    font.Name = "Arial";
    font.Size = size;
    font.Color = clBlack;
    font.Style = style;
    return font;
}

} // namespace

TEST(TCanvas, RefusesPicturesThatAreNotTrueColour)
{
    TBitmap indexed(4, 4, pf8bit);
    EXPECT_THAT([&] { TCanvas canvas(indexed); },
                ThrowsMessage<std::runtime_error>(StrEq("TCanvas: drawing needs a 24-bit or 32-bit picture.")));
}

TEST(TCanvas, FillRectCoversLeftAndTopEdgesButNotRightAndBottom)
{
    for (TPixelFormat format : {pf24bit, pf32bit}) {
        TBitmap picture = Solid(6, 4, clBlack, format);
        TCanvas canvas(picture);
        canvas.Brush.Color = Red;
        canvas.FillRect({1, 1, 4, 3});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
                EXPECT_EQ(Colour(picture, x, y), Quad(inside ? Red : clBlack)) << x << ", " << y;
            }
        if (format == pf32bit) {
            EXPECT_EQ(picture.Pixel(1, 1).Reserved, 255);
        }
    }
}

// Rectangle(3, 3, 9, 9): outline along columns and rows 3 and 8. The pen
// covers w pixels from c - w div 2: width 2 covers 2..3 and 7..8, width 3
// 2..4 and 7..9. Worked out by hand as the square rings below.
TEST(TCanvas, RectanglePenWidthsAroundThePath)
{
    struct Case {
        int width;
        int outerFirst, outerLast; // pen ring
        int innerFirst, innerLast; // brush inside it
    };
    const Case cases[] = {{0, 3, 8, 4, 7}, {1, 3, 8, 4, 7}, {2, 2, 8, 4, 6}, {3, 2, 9, 5, 6}, {-4, 3, 8, 4, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pen width " << c.width);
        TBitmap picture = Solid(12, 12, clWhite);
        TCanvas canvas(picture);
        canvas.Pen = {Red, c.width};
        canvas.Brush.Color = Blue;
        canvas.Rectangle(3, 3, 9, 9);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                auto in = [&](int first, int last) { return x >= first && x <= last && y >= first && y <= last; };
                const TColor expected = in(c.innerFirst, c.innerLast)   ? Blue
                                        : in(c.outerFirst, c.outerLast) ? Red
                                                                        : clWhite;
                ASSERT_EQ(Colour(picture, x, y), Quad(expected)) << "pixel " << x << ", " << y;
            }
    }
}

TEST(TCanvas, ClipRectLimitsEveryDrawing)
{
    TBitmap picture = Solid(10, 8, clWhite);
    const TBitmap before = picture;
    TCanvas canvas(picture);
    const TRect clip{2, 3, 7, 6};
    canvas.SetClipRect(clip);
    EXPECT_EQ(canvas.ClipRect(), clip);
    canvas.Brush.Color = Red;
    canvas.FillRect({0, 0, 10, 8});
    canvas.Pen = {Green, 5};
    canvas.Rectangle(-3, -3, 20, 20);
    canvas.Draw(0, 0, Solid(10, 8, Blue));
    ExpectChangesOnlyInside(before, picture, clip);
    EXPECT_EQ(Colour(picture, 2, 3), Quad(Blue));
    EXPECT_EQ(Colour(picture, 6, 5), Quad(Blue));

    canvas.ResetClipRect();
    canvas.FillRect({0, 0, 10, 8});
    EXPECT_EQ(Colour(picture, 0, 0), Quad(Red));
}

TEST(TCanvas, FarOffCoordinatesAndHugePensStayInsideThePicture)
{
    TBitmap picture = Solid(5, 5, clWhite);
    const TBitmap before = picture;
    TCanvas canvas(picture);
    // Glyphs beyond the end of the int range must not wrap round onto the picture.
    canvas.Font = Arial(10);
    canvas.TextOut(INT_MAX - 5, 0, "WWWW");
    canvas.TextOut(0, INT_MAX - 5, "WWWW");
    canvas.TextOut(INT_MIN, INT_MIN, "WWWW");
    canvas.Draw(INT_MAX, 0, Solid(3, 3, Green));
    canvas.Draw(INT_MIN, 0, Solid(3, 3, Green));
    canvas.StretchDraw({INT_MAX - 1, 0, INT_MAX, 5}, GreyRow({0, 255}));
    ExpectChangesOnlyInside(before, picture, {});

    canvas.Pen = {Red, INT_MAX};
    canvas.Brush.Color = Blue;
    // Each pen band reaches 2^30 from its far-away line: the picture is inside.
    canvas.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(Colour(picture, 2, 2), Quad(Blue));
    canvas.Rectangle(2, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(Colour(picture, 2, 2), Quad(Red));
    canvas.StretchDraw({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, GreyRow({0, 255}));
}

TEST(TCanvas, DrawCopiesUnscaledAndClipsAtThePictureEdge)
{
    TBitmap picture = Solid(3, 3, clWhite);
    TBitmap source = Solid(2, 2, clBlack);
    source.ScanLine(0)[3 + 2] = 200; // (1, 0) dark red
    source.ScanLine(1)[3 + 1] = 100; // (1, 1) dark green
    TCanvas canvas(picture);
    canvas.Draw(-1, 1, source);
    EXPECT_EQ(Colour(picture, 0, 1), (TRGBQuad{0, 0, 200, 0}));
    EXPECT_EQ(Colour(picture, 0, 2), (TRGBQuad{0, 100, 0, 0}));
    EXPECT_EQ(Colour(picture, 1, 1), Quad(clWhite));
    EXPECT_EQ(Colour(picture, 0, 0), Quad(clWhite));

    EXPECT_THAT([&] { canvas.Draw(0, 0, Solid(1, 1, clBlack, pf32bit)); },
                ThrowsMessage<std::runtime_error>(StrEq("TCanvas: Draw needs a picture of the canvas's pixel format.")));
}

// Centre-to-centre mapping: target pixel i of 4 samples source position
// (i + 0.5) x 2 / 4 - 0.5 = -0.25, 0.25, 0.75, 1.25, clamped to 0..1.
TEST(TCanvas, StretchDrawInterpolatesBilinearly)
{
    {
        TBitmap picture(4, 1, pf24bit);
        TCanvas(picture).StretchDraw({0, 0, 4, 1}, GreyRow({0, 255}));
        // 0, 255 x 0.25 = 63.75, 255 x 0.75 = 191.25, 255
        EXPECT_EQ(RedChannelOfRow(picture, 0), (std::vector<int>{0, 64, 191, 255}));
    }
    {
        // Halving: the one target pixel samples halfway, halves go to even.
        struct Case { int a, b, expected; };
        const Case cases[] = {{0, 1, 0}, {1, 2, 2}, {0, 3, 2}, {10, 20, 15}};
        for (const Case& c : cases) {
            TBitmap picture(1, 1, pf24bit);
            TCanvas(picture).StretchDraw({0, 0, 1, 1}, GreyRow({c.a, c.b}));
            EXPECT_EQ(picture.Pixel(0, 0).Red, c.expected) << c.a << ", " << c.b;
        }
    }
    {
        // Both axes: 2 x 2 to 4 x 4, pixel (1, 1) samples (0.25, 0.25):
        // 0 x 0.5625 + 40 x 0.1875 + 80 x 0.1875 + 160 x 0.0625 = 32.5 -> 32.
        TBitmap source(2, 2, pf24bit);
        const int values[2][2] = {{0, 40}, {80, 160}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                for (int c = 0; c < 3; ++c)
                    source.ScanLine(y)[3 * x + c] = std::uint8_t(values[y][x]);
        TBitmap picture(4, 4, pf24bit);
        TCanvas(picture).StretchDraw({0, 0, 4, 4}, source);
        EXPECT_EQ(picture.Pixel(1, 1).Red, 32);
        EXPECT_EQ(picture.Pixel(0, 0).Red, 0);
        EXPECT_EQ(picture.Pixel(3, 3).Red, 160);
    }
    {
        // Only the visible part of the rectangle is drawn, from the same samples.
        TBitmap picture(2, 1, pf24bit);
        TCanvas(picture).StretchDraw({-2, 0, 2, 1}, GreyRow({0, 255}));
        EXPECT_EQ(RedChannelOfRow(picture, 0), (std::vector<int>{191, 255}));
    }
}

TEST(TCanvas, StretchDrawAtTheSameSizeCopiesAndIgnoresHowRowsAreSplit)
{
    TBitmap source(7, 5, pf24bit);
    for (int y = 0; y < 5; ++y)
        for (int i = 0; i < 21; ++i)
            source.ScanLine(y)[i] = std::uint8_t(y * 37 + i * 11);
    TBitmap copy(7, 5, pf24bit);
    TCanvas(copy).StretchDraw({0, 0, 7, 5}, source);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(0, std::memcmp(copy.ScanLine(y), source.ScanLine(y), 21)) << "row " << y;

    TBitmap whole(23, 17, pf24bit), split(23, 17, pf24bit);
    TCanvas(whole).StretchDraw({0, 0, 23, 17}, source);
    // One row at a time, last row first.
    TCanvas(split).StretchDraw({0, 0, 23, 17}, source, [](int count, const std::function<void(int, int)>& body) {
        for (int row = count - 1; row >= 0; --row)
            body(row, row + 1);
    });
    for (int y = 0; y < 17; ++y)
        EXPECT_EQ(0, std::memcmp(whole.ScanLine(y), split.ScanLine(y), whole.RowBytes())) << "row " << y;
}

// Liberation Sans, the face fontconfig gives for Arial, has Arial's metrics
// in 2048 units per em: ascender 1854, descender 434, digits 1139 wide, the
// copyright sign 1509, A and V 1366 with a kerning pair of -152. At 15 points
// and 96 pixels per inch the em is 20 pixels.
TEST(TCanvas, TextExtentUsesUnhintedAdvancesAndKerning)
{
    TBitmap picture(1, 1, pf24bit);
    TCanvas canvas(picture);
    canvas.Font = Arial(15);
    EXPECT_EQ(canvas.Renderer().FamilyName(), "Liberation Sans");
    EXPECT_EQ(canvas.Renderer().PixelSize(), 20);
    struct Case { const char* text; int cx; };
    const Case cases[] = {
        {"", 0},
        {"123456789", 100},  // 9 x 1139 x 20 / 2048 = 100.1
        {"\xC2\xA9", 15},    // UTF-8 copyright sign: 1509 x 20 / 2048 = 14.7
        {"AV", 25},          // (1366 + 1366 - 152) x 20 / 2048 = 25.2; 26.7 without kerning
    };
    for (const Case& c : cases) {
        // Line height: ascender 18.1 rounded up, descender 4.2 rounded up.
        EXPECT_EQ(canvas.TextExtent(c.text), (TSize{c.cx, 19 + 5})) << c.text;
    }
    canvas.Font = Arial(11);  // 14.67 -> 15 pixels
    EXPECT_EQ(canvas.Renderer().PixelSize(), 15);
}

// "123456789" at 15 points from (5, 3): baseline at row 3 + 19 = 22. The
// underline's centre lies 142 x 20 / 2048 = 1.4 pixels below it and it is
// 150 x 20 / 2048 = 1.5 -> 1 pixel thick: row 23. The strike-out's top lies
// 530 x 20 / 2048 = 5.2 -> 5 above the baseline, 102 x 20 / 2048 -> 1 thick:
// row 17. Both run along the text's extent, columns 5 to 104.
TEST(TCanvas, TextOutDrawsGlyphsUnderlineAndStrikeOutInTheFontColour)
{
    TBitmap picture = Solid(120, 40, clWhite);
    const TBitmap before = picture;
    TCanvas canvas(picture);
    canvas.Font = Arial(15, {fsUnderline, fsStrikeOut});
    canvas.Font.Color = Red;
    canvas.TextOut(5, 3, "123456789");
    for (int row : {23, 17}) {
        for (int x = 5; x < 105; ++x)
            ASSERT_EQ(Colour(picture, x, row), Quad(Red)) << "row " << row << ", column " << x;
        EXPECT_EQ(Colour(picture, 4, row), Quad(clWhite)) << "row " << row;
        EXPECT_EQ(Colour(picture, 105, row), Quad(clWhite)) << "row " << row;
    }
    // Glyph ink: some fully covered pixels between the strike-out and the baseline.
    int inked = 0;
    for (int y = 18; y < 22; ++y)
        for (int x = 5; x < 105; ++x)
            inked += Colour(picture, x, y) == Quad(Red);
    EXPECT_GT(inked, 20);
    // Nothing above the cell or below the underline.
    ExpectChangesOnlyInside(before, picture, {5, 3, 105, 24});
}

TEST(TCanvas, TextOutIsTransparentAndClipped)
{
    TBitmap picture = Solid(60, 30, Blue);
    const TBitmap before = picture;
    TCanvas canvas(picture);
    canvas.Font = Arial(20, {fsBold});
    canvas.Font.Color = clWhite;
    const TRect clip{10, 5, 30, 25};
    canvas.SetClipRect(clip);
    canvas.TextOut(12, 0, "WWWWWWWW");
    ExpectChangesOnlyInside(before, picture, clip);
    int white = 0, blue = 0;
    for (int y = clip.Top; y < clip.Bottom; ++y)
        for (int x = clip.Left; x < clip.Right; ++x) {
            white += Colour(picture, x, y) == Quad(clWhite);
            blue += Colour(picture, x, y) == Quad(Blue);
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(blue, 0); // no background box
}

TEST(TCanvas, InvalidUtf8DrawsReplacementsInsteadOfFailing)
{
    TBitmap picture = Solid(80, 30, clWhite);
    TCanvas canvas(picture);
    canvas.Font = Arial(15);
    // A lone continuation byte, a cut-off sequence and an overlong slash.
    const std::string broken = "a\x80" "b\xE2\x82" "c\xC0\xAF";
    EXPECT_GT(canvas.TextExtent(broken).cx, canvas.TextExtent("abc").cx);
    canvas.TextOut(0, 0, broken);
}
