// The picture commands' rules that need no window: red eye, crop, the
// orientation of turns, the zoom steps and synchronised zoom, the crop frame's
// colours, and where a print goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TBitmap.h"
#include "TestPictures.h"
#include "bmpRot.h"
#include "uPictureEdits.h"
#include "uPicturePrint.h"
#include "uViewRules.h"

namespace {

struct TRGB {
    int R, G, B;
};

// Writes blue, green, red into the first three bytes of every pixel; meant for pf24bit and
// pf32bit, where the fourth byte of a 32-bit pixel is left as it is.
TBitmap Solid(int width, int height, TRGB colour, TPixelFormat format = pf24bit)
{
    TBitmap picture(width, height, format);
    const int bytes = BitsPerPixel(format) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + x * bytes;
            p[0] = std::uint8_t(colour.B);
            p[1] = std::uint8_t(colour.G);
            p[2] = std::uint8_t(colour.R);
        }
    return picture;
}


// The whole BMP serialisation, so a comparison also covers size, format and palette, not just the
// pixels.
std::vector<std::uint8_t> Bytes(const TBitmap& picture)
{
    const TByteBuffer bmp = picture.SaveToBmp();
    return {bmp.begin(), bmp.end()};
}

} // namespace

// The centre pixel of a square selection of side 1, 3 or 5 has the weight
// 85, 170 or 255. Expected reds worked out by hand from m = (G + B) / 2.
TEST(RemoveRedEye, ChangesOnlyRedByRednessAndWeight)
{
    struct Case {
        const char* what;
        TRGB colour;
        int side;
        int red;
    };
    const Case cases[] = {
        {"pupil, full weight: red becomes m", {200, 40, 40}, 5, 40},
        {"pupil, weight 170: 200 - 160 * 2/3 = 93.3", {200, 40, 40}, 3, 93},
        {"pupil, weight 85: 200 - 160 / 3 = 146.7", {200, 40, 40}, 1, 147},
        {"r 0.55, strength 0.8: 200 - 0.8 * 110", {200, 100, 80}, 5, 112},
        {"skin, r 0.3: kept", {200, 150, 130}, 5, 200},
        {"r exactly 0.35: strength 0", {200, 140, 120}, 5, 200},
        {"white catchlight", {255, 255, 255}, 5, 255},
        {"pale catchlight, r 0.03", {250, 240, 245}, 5, 250},
        {"green: R below m", {40, 200, 40}, 5, 40},
        {"black: no division by zero", {0, 0, 0}, 5, 0},
        {"pure red", {1, 0, 0}, 5, 0},
        {"half goes down to even: 0.5", {100, 0, 1}, 5, 0},
        {"half goes up to even: 1.5", {100, 1, 2}, 5, 2},
        {"weight 85, 10 - 7.5/3 = 7.5 -> 8", {10, 2, 3}, 1, 8},
        {"weight 85, 9 - 7.5/3 = 6.5 -> 6", {9, 1, 2}, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is run in both byte layouts; green and blue must never change.
        for (const TPixelFormat format : {pf24bit, pf32bit}) {
            TBitmap picture = Solid(7, 7, c.colour, format);
            // Centres the selection on pixel (3, 3): side 5 gives from 1 and corners 1, 1 to 6, 6,
            // with the second corner one past the last pixel.
            const int from = 3 - c.side / 2;
            RemoveRedEye(picture, from, from, from + c.side, from + c.side);
            const TRGBQuad centre = picture.Pixel(3, 3);
            EXPECT_EQ(centre.Red, c.red);
            EXPECT_EQ(centre.Green, c.colour.G);
            EXPECT_EQ(centre.Blue, c.colour.B);
        }
    }
}

// A 5 x 5 selection in a 7 x 7 red picture: the mask is feathered inward by
// 3 (85 at the edge, 170 one in, 255 further in) and nothing outside changes.
TEST(RemoveRedEye, FeathersInwardAndLeavesTheOutsideAlone)
{
    const int expected[7][7] = {
        {200, 200, 200, 200, 200, 200, 200}, {200, 147, 147, 147, 147, 147, 200}, {200, 147, 93, 93, 93, 147, 200},
        {200, 147, 93, 40, 93, 147, 200},    {200, 147, 93, 93, 93, 147, 200},    {200, 147, 147, 147, 147, 147, 200},
        {200, 200, 200, 200, 200, 200, 200}};
    // Corners given in reverse give the same result, so the function orders them itself.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "corners given the other way round" : "corners in order");
        TBitmap picture = Solid(7, 7, {200, 40, 40});
        if (reversed)
            RemoveRedEye(picture, 6, 6, 1, 1);
        else
            RemoveRedEye(picture, 1, 1, 6, 6);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(picture.Pixel(x, y).Red, expected[y][x]) << "at " << x << ", " << y;
    }
}

TEST(RemoveRedEye, ClipsTheSelectionAndRefusesOtherFormats)
{
    TBitmap picture = Solid(4, 4, {200, 40, 40});
    // The selection becomes 0..3, three pixels each way: (1, 1) is the centre with weight 170
    // (93), (0, 0) the edge with 85 (147), and (3, 3) lies outside (200).
    RemoveRedEye(picture, -2, -2, 3, 3); // clipped to 0..3: 3 x 3 with its centre one in
    EXPECT_EQ(picture.Pixel(1, 1).Red, 93);
    EXPECT_EQ(picture.Pixel(0, 0).Red, 147);
    EXPECT_EQ(picture.Pixel(3, 3).Red, 200);

    TBitmap untouched = Solid(4, 4, {200, 40, 40});
    const auto before = Bytes(untouched);
    // A selection wholly outside the picture and one with zero width change nothing.
    RemoveRedEye(untouched, 5, 5, 9, 9);
    RemoveRedEye(untouched, 1, 1, 1, 3);
    EXPECT_EQ(Bytes(untouched), before);

    // An 8-bit picture is refused with this exception rather than changed.
    TBitmap palette(4, 4, pf8bit);
    EXPECT_THAT([&] { RemoveRedEye(palette, 0, 0, 4, 4); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("RemoveRedEye: the picture must have 24 or 32 bits per pixel.")));
}

TEST(CropPicture, KeepsExactlyTheSelectedPixels)
{
    struct Case {
        int x1, y1, x2, y2;
        int left, top, width, height;
    };
    // The second corner is exclusive: 1, 2 to 4, 5 keeps 3 × 3 pixels; -3, -1 to 2, 9 on 5 × 6 is
    // clipped to 0, 0 to 2, 6, which gives 2 × 6.
    const Case cases[] = {
        {1, 2, 4, 5, 1, 2, 3, 3},    // inside
        {4, 5, 1, 2, 1, 2, 3, 3},    // corners the other way round
        {-3, -1, 2, 9, 0, 0, 2, 6},  // clipped to the picture
        {0, 0, 5, 6, 0, 0, 5, 6},    // the whole picture
        {4, 5, 5, 6, 4, 5, 1, 1},    // one pixel
    };
    const TBitmap source = Numbered(5, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        TBitmap picture = source;
        CropPicture(picture, c.x1, c.y1, c.x2, c.y2);
        ASSERT_EQ(picture.Width(), c.width);
        ASSERT_EQ(picture.Height(), c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(picture.Pixel(x, y), source.Pixel(c.left + x, c.top + y));
    }
    TBitmap picture = source;
    // A selection starting at x = 5 on a picture 5 wide has nothing left after clipping, so it
    // throws.
    EXPECT_THAT([&] { CropPicture(picture, 5, 0, 9, 3); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("CropPicture: the selection lies outside the picture.")));
    // After the exception the picture is byte for byte what it was.
    EXPECT_EQ(Bytes(picture), Bytes(source));
}

TEST(CropPicture, KeepsPaletteAndBitGroups)
{
    TBitmap picture(10, 2, pf1bit);
    picture.SetPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    // Row 0 pixels 0..9 are 1 0 1 1 0 0 1 1 0 1; the crop from pixel 3 has to shift the bits so
    // pixel 3 becomes the most significant bit.
    picture.ScanLine(0)[0] = 0b10110011;
    picture.ScanLine(0)[1] = 0b01000000;
    picture.ScanLine(1)[0] = 0b00000001;
    picture.ScanLine(1)[1] = 0b10000000;
    CropPicture(picture, 3, 0, 10, 2);
    ASSERT_EQ(picture.Width(), 7);
    // The last bit is padding after the seven pixels.
    EXPECT_EQ(picture.ScanLine(0)[0], 0b10011010); // pixels 3..9: 1 0 0 1 1 0 1
    EXPECT_EQ(picture.ScanLine(1)[0], 0b00001100); // 0 0 0 0 1 1 0
    EXPECT_EQ(picture.Palette().size(), 2u);
}

// The window's rotations turn with the imaging library: four quarter turns
// either way give the picture back byte for byte, and one clockwise turn
// puts the bottom-left pixel at the top-left.
TEST(QuarterTurns, FourTurnsGiveTheSameBytes)
{
    const TBitmap source = Numbered(5, 3);
    TBitmap clockwise = source;
    // Rotate270 is the clockwise turn here; a 5 × 3 picture becomes 3 wide and 5 high.
    Rotate270(clockwise);
    ASSERT_EQ(clockwise.Width(), 3);
    EXPECT_EQ(clockwise.Pixel(0, 0), source.Pixel(0, 2));
    EXPECT_EQ(clockwise.Pixel(2, 4), source.Pixel(4, 0));
    for (int i = 0; i < 3; ++i)
        Rotate270(clockwise);
    EXPECT_EQ(Bytes(clockwise), Bytes(source));
    TBitmap counter = source;
    for (int i = 0; i < 4; ++i)
        Rotate90(counter);
    EXPECT_EQ(Bytes(counter), Bytes(source));
}

TEST(RotateOrientation, FollowsTheTableOnlyWhileTracked)
{
    struct Case {
        int loaded;
        const char* turns; // 'c' clockwise, 'a' counter-clockwise
        int current;
        int saved;
    };
    // Clockwise turns go 6 → 1 → 8 → 3 → 6, and counter-clockwise turns the other way; values
    // outside that cycle (0, 2, 9) stay as they are, and a picture loaded as 1 is not tracked, so
    // it stays 1.
    const Case cases[] = {
        {6, "c", 1, 1},     {6, "cc", 8, 8},     {6, "cccc", 6, 6}, {6, "a", 3, 3},     {6, "ca", 6, 6},
        {8, "c", 3, 3},     {8, "a", 1, 1},      {3, "c", 6, 6},    {3, "a", 8, 8},     {1, "c", 1, 1},
        {1, "aa", 1, 1},    {0, "c", 0, 0},      {2, "a", 2, 2},    {9, "cc", 9, 9},    {6, "", 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loaded " << c.loaded << ", turns \"" << c.turns << '"');
        int current = c.loaded;
        int saved = c.loaded;
        const bool track = c.loaded != 1; // as a load decides
        for (const char* turn = c.turns; *turn; ++turn)
            RotateOrientation(current, *turn == 'c' ? -1 : 1, track, saved);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(saved, c.saved);
    }
}

TEST(Zoom, StepsStopAtTheirLimits)
{
    // Each step is ten per cent: 100 gives 110 and 90.
    EXPECT_DOUBLE_EQ(ZoomedIn(100), 110);
    EXPECT_DOUBLE_EQ(ZoomedIn(1000), 1100);
    // 1000 still grows to 1100, but at 1100 it stays; likewise 1.1 shrinks to 0.99, while 1 and
    // 0.99 stay.
    EXPECT_DOUBLE_EQ(ZoomedIn(1100), 1100);
    EXPECT_DOUBLE_EQ(ZoomedIn(ZoomedIn(1000)), 1100);
    EXPECT_DOUBLE_EQ(ZoomedOut(100), 90);
    EXPECT_DOUBLE_EQ(ZoomedOut(1.1), 0.99);
    EXPECT_DOUBLE_EQ(ZoomedOut(1), 1);
    EXPECT_DOUBLE_EQ(ZoomedOut(0.99), 0.99);
}

// A 4000-pixel Original shown at 25 %; its Result resized to 1000 pixels and
// framed (100 wider, 80 higher).
TEST(SyncZoom, ShowsTheSameSceneInTheOtherView)
{
    struct Case {
        const char* what;
        bool resultShown;
        int originalWidth, resultWidth, frameWidth, frameHeight, originalView, resultView;
        TViewPlace original, result;
        std::optional<TViewPlace> expected;
    };
    // First case: zoom 25 × 4000 / (1100 − 100) = 100, X 200 + 100 / 2 = 250 and Y 100 + 80 / 2 =
    // 140; with a narrower view the position scales by the ratio of the views' widths.
    const Case cases[] = {
        {"to the Result", true, 4000, 1100, 100, 80, 800, 800, {25, 200, 100}, {7, 1, 1}, TViewPlace{100, 250, 140}},
        {"back to the Original", false, 4000, 1100, 100, 80, 800, 800, {7, 1, 1}, {100, 250, 140},
         TViewPlace{25, 200, 100}},
        {"Result view half as wide", true, 4000, 1100, 100, 80, 800, 400, {25, 200, 100}, {}, TViewPlace{100, 125, 70}},
        {"Original view twice as wide", false, 4000, 1100, 100, 80, 800, 400, {}, {100, 125, 70},
         TViewPlace{25, 150, 60}},
        {"halves to even: 0.5 -> 0, 1.5 -> 2", true, 10, 10, 0, 0, 200, 100, {50, 1, 3}, {}, TViewPlace{50, 0, 2}},
        {"no frame, same size", true, 640, 640, 0, 0, 500, 500, {33, 17, 9}, {}, TViewPlace{33, 17, 9}},
        {"Wr - F = 0", true, 4000, 100, 100, 0, 800, 800, {25, 0, 0}, {}, std::nullopt},
        {"Wr - F < 0", false, 4000, 50, 100, 0, 800, 800, {}, {100, 0, 0}, std::nullopt},
        {"Wo = 0", false, 0, 1100, 100, 80, 800, 800, {}, {100, 0, 0}, std::nullopt},
        {"a view not laid out", true, 4000, 1100, 100, 80, 800, 0, {25, 0, 0}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<TViewPlace> place =
            SyncedPlace({c.resultShown, c.originalWidth, c.resultWidth, c.frameWidth, c.frameHeight, c.originalView,
                         c.resultView, c.original, c.result});
        ASSERT_EQ(place.has_value(), c.expected.has_value());
        if (!place)
            continue;
        EXPECT_DOUBLE_EQ(place->Zoom, c.expected->Zoom);
        EXPECT_EQ(place->X, c.expected->X);
        EXPECT_EQ(place->Y, c.expected->Y);
    }
}

TEST(CropFrame, IsMarkedAtTheRatio068)
{
    struct Case {
        int x1, y1, x2, y2;
        std::optional<bool> marked;
    };
    // Accepted: 0.671, 0.675 and 0.68. Refused: 0.667, 0.669 and 0.695. Landscape and reversed
    // corners are judged the same way. A selection of zero height gives no answer, and zero width
    // with some height gives false.
    const Case cases[] = {
        {0, 0, 680, 1000, true},  {0, 0, 667, 1000, false}, {0, 0, 1000, 680, true}, {680, 1000, 0, 0, true},
        {0, 0, 675, 1000, true},  {0, 0, 695, 1000, false}, {0, 0, 671, 1000, true}, {0, 0, 669, 1000, false},
        {5, 7, 50, 7, std::nullopt}, {0, 0, 0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
        EXPECT_EQ(IsPrintRatio(c.x1, c.y1, c.x2, c.y2), c.marked);
    }
}

TEST(PrintResolution, RoundsHalfToEvenElse300)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int dpiX, dpiY;
    };
    // Halves round to even (299.5 and 300.5 both give 300, 1.5 and 2.5 both give 2); a zero,
    // negative, NaN or sub-1 value on either axis gives 300 on both.
    const Case cases[] = {
        {72, 72, 72, 72},     {299.5, 300.5, 300, 300}, {72.4, 96.6, 72, 97}, {0, 0, 300, 300},
        {0, 72, 300, 300},    {72, 0, 300, 300},        {0.4, 72, 300, 300},  {nan, 72, 300, 300},
        {-72, -72, 300, 300}, {1.5, 2.5, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
        EXPECT_EQ(PrintResolution(c.x, c.y), QSize(c.dpiX, c.dpiY));
    }
}

// A printable area of 8 x 10 inches at 1200 dots per inch.
TEST(PrintPlacement, PrintsAtItsSizeCentredAndShrinksToTheArea)
{
    struct Case {
        QSize picture, dpi;
        QRectF place;
    };
    // The arguments are the picture's pixels, its dpi, the printable area in dots and the device's
    // dpi. First case: 2 × 1 inches is 2400 × 1200 dots, centred at (9600 − 2400) / 2 = 3600,
    // (12000 − 1200) / 2 = 5400.
    const Case cases[] = {
        {{600, 300}, {300, 300}, {3600, 5400, 2400, 1200}},   // 2 x 1 inches
        {{100, 100}, {100, 200}, {4200, 5700, 1200, 600}},    // its own dpi each way
        {{9600, 12000}, {1200, 1200}, {0, 0, 9600, 12000}},   // just fits
        {{6000, 3000}, {300, 300}, {0, 3600, 9600, 4800}},    // too wide: shrunk by 0.4
        {{3000, 6000}, {300, 300}, {1800, 0, 6000, 12000}},   // too high: shrunk by 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << " x " << c.picture.height());
        EXPECT_EQ(PrintPlacement(c.picture, c.dpi, QSizeF(9600, 12000), QSizeF(1200, 1200)), c.place);
    }
}
