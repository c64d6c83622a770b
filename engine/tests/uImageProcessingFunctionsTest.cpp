// The picture operations on pictures small enough to work out by hand.
#include "uImageProcessingFunctions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "uFilters.h"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// Black and White serve as solid fills, as single set pixels and as the two clamped ends of
// results; Rgb takes red, green and blue in that order.
const TRGBTriple Black = Rgb(0, 0, 0);
const TRGBTriple White = Rgb(255, 255, 255);

// ---------------------------------------------------------------- BlendPixel

TEST(BlendPixel, EveryModeOnHandComputedPixels)
{
    // One case per row: S, D and weight A on the blue channel; green and red
    // take the weight 255 and must keep D.
    struct Case {
        int mode, s, d, a, expected;
    };
    // Each mode first makes an output O from S and D, then the weight pulls O towards D by A / 255
    // and rounds to the nearest value. Hard light switches on S: 127 still takes the dark branch
    // and 128 the light one. Screen and multiply shift by 8 where hard light shifts by 7.
    const Case cases[] = {
        {0, 200, 60, 0, 200},   // replace: O = S
        {0, 200, 60, 255, 60},  // weight 255 keeps D
        {0, 200, 60, 128, 130}, // 200 - 140 * 128 / 255 = 129.73
        {1, 127, 255, 0, 253},  // hard light, dark: 127 * 255 >> 7
        {1, 128, 0, 0, 2},      // hard light, light: 255 - (127 * 255 >> 7)
        {1, 100, 180, 0, 140},  // 18000 >> 7 = 140 (140.6 truncated)
        {1, 200, 60, 0, 172},   // 255 - (55 * 195 >> 7) = 255 - 83
        {2, 200, 60, 0, 214},   // screen: 255 - (55 * 195 >> 8) = 255 - 41
        {3, 200, 60, 0, 46},    // multiply: 12000 >> 8 = 46 (46.9 truncated)
        {3, 200, 60, 100, 51},  // 46 + 14 * 100 / 255 = 51.49
        {4, 200, 60, 0, 200},   // modes above 3 replace
        {255, 200, 60, 128, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", S " << c.s << ", D " << c.d << ", A " << c.a);
        const TRGBTriple result =
            BlendPixel(Rgb(17, 99, c.s), Rgb(33, 222, c.d), Rgb(255, 255, c.a), static_cast<std::uint8_t>(c.mode));
        // Source green and red (99, 17) differ from destination (222, 33), so a channel that
        // wrongly used S or a wrong weight would show here.
        EXPECT_EQ(result, Rgb(33, 222, c.expected));
    }
}

// Three different weights on one pixel: a weight from the wrong channel would move at least one
// result byte.
TEST(BlendPixel, EachChannelHasItsOwnWeight)
{
    // Blue weight 0 gives S, green 255 keeps D, red 128: 50 + 190 * 128 / 255 = 145.4.
    EXPECT_EQ(BlendPixel(Rgb(50, 100, 200), Rgb(240, 180, 60), Rgb(128, 255, 0), bmReplace), Rgb(145, 180, 200));
}

// ---------------------------------------------------------------- merges

// Black over white in replace mode: every result channel equals the weight.
TEST(MergeBitmaps, KeepPercentBecomesWeightRoundedHalfToEven)
{
    struct Case {
        int keep;
        int expected;
    };
    // 247.35, 216.75, 229.5 and 76.5 rounded.
    const Case cases[] = {{100, 255}, {97, 247}, {85, 217}, {90, 230}, {30, 76}, {0, 0}};
    // Weight = keep * 255 / 100, rounded half to even. 90 gives 229.5 -> 230 and 30 gives 76.5 ->
    // 76, where rounding halves up would give 77. With S = 0 in replace mode the result is 0 + 255
    // * A / 255 = A, so the destination bytes show the weight directly.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep);
        TBitmap destination = SolidBitmap(2, 2, White);
        // A fresh white destination per case, since MergeBitmaps writes into its second argument.
        MergeBitmaps(SolidBitmap(2, 2, Black), destination, c.keep, bmReplace);
        EXPECT_TRUE(SamePixels(SolidBitmap(2, 2, Rgb(c.expected, c.expected, c.expected)), destination));
    }
}

TEST(MergeBitmaps, KeepZeroCopiesSourceAndKeepHundredKeepsDestination)
{
    const TBitmap source = RandomBitmap(5, 3, 1);
    const TBitmap original = RandomBitmap(5, 3, 2);
    TBitmap destination = original;
    // Keep 100 is weight 255, which keeps D. The destination therefore still equals the original
    // when the second call, keep 0 and weight 0, copies the source over it.
    MergeBitmaps(source, destination, 100, bmReplace);
    EXPECT_TRUE(SamePixels(original, destination));
    MergeBitmaps(source, destination, 0, bmReplace);
    EXPECT_TRUE(SamePixels(source, destination));
}

TEST(MergeBitmaps, KeepsPercentOfHardLightBlend)
{
    // keep 90: A = 230. S 200, D 60: O = 172, then 172 - 112 * 230 / 255 = 70.98.
    TBitmap destination = SolidBitmap(1, 1, Rgb(60, 60, 60));
    MergeBitmaps(SolidBitmap(1, 1, Rgb(200, 200, 200)), destination, 90, bmHardLight);
    // Source and destination are grey, so all three channels go through the same numbers and 70.98
    // rounds to 71 in each.
    EXPECT_EQ(PixelAt(destination, 0, 0), Rgb(71, 71, 71));
}

TEST(MergeBitmapsAlpha, WeightPictureOfTwentyFourOrEightBits)
{
    const TBitmap source = SolidBitmap(2, 1, Rgb(50, 100, 200));
    const TBitmap original = SolidBitmap(2, 1, Rgb(240, 180, 60));

    // 24 bits: a weight per channel (red 128, green 255, blue 0), second pixel all 255.
    TBitmap weights24 = SolidBitmap(2, 1, Rgb(128, 255, 0));
    // The second pixel's weight is 255 in every channel, so it must come out as the destination
    // unchanged.
    SetPixel(weights24, 1, 0, White);
    TBitmap destination = original;
    MergeBitmapsAlpha(source, destination, weights24, bmReplace);
    EXPECT_EQ(PixelAt(destination, 0, 0), Rgb(145, 180, 200));
    EXPECT_EQ(PixelAt(destination, 1, 0), Rgb(240, 180, 60));

    // 8 bits: the byte weighs all three channels. 64: red 50 + 190 * 64 / 255 = 97.7,
    // green 100 + 80 * 64 / 255 = 120.1, blue 200 - 140 * 64 / 255 = 164.9.
    TBitmap weights8(2, 1, pf8bit);
    // In an 8-bit weight picture the single byte per pixel serves as the weight of blue, green and
    // red alike.
    weights8.ScanLine(0)[0] = 64;
    // Weight 0 replaces the whole second pixel with the source.
    weights8.ScanLine(0)[1] = 0;
    // Reset, because the 24-bit merge above already changed the destination.
    destination = original;
    MergeBitmapsAlpha(source, destination, weights8, bmReplace);
    EXPECT_EQ(PixelAt(destination, 0, 0), Rgb(98, 120, 165));
    EXPECT_EQ(PixelAt(destination, 1, 0), Rgb(50, 100, 200));
}

// ---------------------------------------------------------------- convolution

TEST(ConvolvePixel, RoundsHalvesToEvenPerChannel)
{
    // BlurKernels[1]: neighbours 1, centre 4, divisor 12; the centre pixel is 0.
    // Blue: eight 1s make 8 / 12 = 0.67 -> 1; green: six 1s make 6 / 12 = 0.5
    // -> 0; red: six 2s and two 3s make 18 / 12 = 1.5 -> 2.
    std::uint8_t above[9] = {1, 1, 2, 1, 1, 2, 1, 1, 2};
    // Each array is three pixels of a row in blue, green, red byte order; bytes 3 to 5 of row are
    // the centre pixel, and its zeros meet the centre weight 4. The result is read back through
    // Rgb, so blue 1 is the last argument.
    std::uint8_t row[9] = {1, 1, 2, 0, 0, 0, 1, 1, 2};
    std::uint8_t below[9] = {1, 0, 2, 1, 0, 3, 1, 1, 3};
    EXPECT_EQ(ConvolvePixel(above, row, below, BlurKernels[1]), Rgb(2, 0, 1));
}

TEST(ConvolvePixel, ClampsToByteRange)
{
    std::uint8_t above[9] = {}, below[9] = {};
    // Centre blue 255, green 40, red 10; every neighbour is 0, so only the centre weight 16
    // counts.
    std::uint8_t row[9] = {0, 0, 0, 255, 40, 10, 0, 0, 0};
    // EdgeKernel (divisor 1) on a lone pixel gives 16 times it: 4080, 640 and
    // 160; a black pixel in a white field gives -4080.
    EXPECT_EQ(ConvolvePixel(above, row, below, EdgeKernel), Rgb(160, 255, 255));
    std::uint8_t bright[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
    std::uint8_t dark[9] = {255, 255, 255, 0, 0, 0, 255, 255, 255};
    // The centre is 0 and the eight neighbours of 255 each weigh -2, giving -4080, which clamps to
    // 0 in every channel.
    EXPECT_EQ(ConvolvePixel(bright, dark, bright, EdgeKernel), Black);
}

TEST(ApplyFilter, ZeroSumKernelTurnsFlatInteriorBlackAndKeepsBorder)
{
    const TRGBTriple grey = Rgb(128, 128, 128);
    TBitmap picture = SolidBitmap(5, 4, grey);
    // EdgeKernel's weights add up to 0, so every interior pixel of a flat picture sums to 0. The
    // one-pixel border has no full 3x3 neighbourhood and keeps its grey.
    ApplyFilter(picture, EdgeKernel);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool border = x == 0 || y == 0 || x == 4 || y == 3;
            EXPECT_EQ(PixelAt(picture, x, y), border ? grey : Black) << x << "," << y;
        }
}

TEST(ApplyFilter, PicturesNarrowerOrLowerThanThreeAreUnchanged)
{
    // Each size has a side below 3, so no pixel has a full 3x3 neighbourhood and the filter has
    // nothing to change.
    const int sizes[][2] = {{1, 1}, {2, 2}, {2, 7}, {7, 2}, {1, 5}};
    for (const auto& size : sizes) {
        const TBitmap original = RandomBitmap(size[0], size[1], 3);
        TBitmap picture = original;
        ApplyFilter(picture, SharpenKernels[5]);
        EXPECT_TRUE(SamePixels(original, picture)) << size[0] << "x" << size[1];
    }
}

TEST(ApplyFilter, EachOutputPixelComesFromUnchangedInput)
{
    // A single bright pixel in a 5x5 black picture, blurred with the centre-less
    // kernel: its four direct and four diagonal neighbours become 255 / 8 = 31.9,
    // the pixel itself 0. Computed from already-filtered rows, the row below it
    // would see the new values instead.
    TBitmap picture = SolidBitmap(5, 5, Black);
    SetPixel(picture, 2, 2, White);
    // BlurKernels[5] has centre weight 0 and divisor 8, so 255 / 8 = 31.875 rounds to 32, and the
    // bright pixel itself only sees black neighbours.
    ApplyFilter(picture, BlurKernels[5]);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // A Chebyshev distance of 1 marks exactly the eight pixels around (2, 2); the outer
            // ring at distance 2 has no bright neighbour and stays black.
            const bool ring = std::max(std::abs(x - 2), std::abs(y - 2)) == 1;
            EXPECT_EQ(PixelAt(picture, x, y), ring ? Rgb(32, 32, 32) : Black) << x << "," << y;
        }
}

TEST(Blur, LevelNAppliesKernelNTimes)
{
    // 3x3 grey 90 with a white centre. Level 2 (centre 3, divisor 11): the
    // centre becomes (8 * 90 + 3 * 255) / 11 = 135 after the first pass, and
    // again (8 * 90 + 3 * 135) / 11 = 102.27 after the second.
    TBitmap picture = SolidBitmap(3, 3, Rgb(90, 90, 90));
    SetPixel(picture, 1, 1, White);
    // In a 3x3 picture only the centre is interior, and its eight neighbours stay 90 through both
    // passes, so each pass sees the same ring around the new centre value.
    Blur(picture, 2);
    EXPECT_EQ(PixelAt(picture, 1, 1), Rgb(102, 102, 102));
    // A corner pixel belongs to the border that the filter never writes.
    EXPECT_EQ(PixelAt(picture, 0, 0), Rgb(90, 90, 90));
}

// ---------------------------------------------------------------- PixelProcessing

TEST(PixelProcessing, GrayscaleRoundsHalvesToEvenAndInvertFlips)
{
    struct Case {
        TRGBTriple colour;
        int mode;
        TRGBTriple expected;
    };
    // The luma weights 0.2126, 0.7152 and 0.0722 add up to 1, so a grey keeps its value. The first
    // two colours are chosen so their sums sit on a half: 32.5 -> 32 and 63.5 -> 64 show rounding
    // half to even.
    const Case cases[] = {
        {Rgb(0, 41, 44), Grayscale, Rgb(32, 32, 32)},   // 0.7152 * 41 + 0.0722 * 44 = 32.5
        {Rgb(0, 69, 196), Grayscale, Rgb(64, 64, 64)},  // 63.5
        {Rgb(255, 0, 0), Grayscale, Rgb(54, 54, 54)},   // 54.21: red weighs 0.2126
        {Rgb(0, 0, 255), Grayscale, Rgb(18, 18, 18)},   // 18.41: blue weighs 0.0722
        {Rgb(200, 100, 0), Invert, Rgb(55, 155, 255)},
        {Rgb(200, 100, 0), 2, Rgb(200, 100, 0)},        // any other mode changes nothing
        {Rgb(200, 100, 0), -1, Rgb(200, 100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour << " mode " << c.mode);
        TBitmap picture = SolidBitmap(3, 2, c.colour);
        // Modes other than Grayscale and Invert leave every pixel as it was, as the last two cases
        // check.
        PixelProcessing(picture, c.mode);
        EXPECT_TRUE(SamePixels(SolidBitmap(3, 2, c.expected), picture));
    }
}

// ---------------------------------------------------------------- AdjustLevels

TEST(AdjustLevels, UniformColourWithAndWithoutColourCorrection)
{
    struct Case {
        TRGBTriple colour;
        bool correction;
        TRGBTriple expected;
    };
    // A uniform picture gives every channel a single value, so with correction each channel's
    // range is one value wide and comes out black. Without correction grey 100 has the same
    // collapsed range and also turns black.
    const Case cases[] = {
        // Without correction one range 90..200 serves all: scale 255 / 110,
        // v * scale - 90 gives 118.6, 234.55 and 373.6.
        {Rgb(90, 140, 200), false, Rgb(119, 235, 255)},
        {Rgb(90, 140, 200), true, Black},
        {Rgb(100, 100, 100), false, Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour << (c.correction ? " with" : " without") << " correction");
        TBitmap picture = SolidBitmap(4, 3, c.colour);
        AdjustLevels(picture, 3, c.correction);
        EXPECT_TRUE(SamePixels(SolidBitmap(4, 3, c.expected), picture));
    }
}

TEST(AdjustLevels, FullRangeIsKept)
{
    // Half of the pixels at 0 and half at 255 in every channel, some between.
    TBitmap original = RandomBitmap(8, 8, 4);
    // Rows 0 and 1 are black and rows 2 and 3 white, so 16 of the 64 pixels sit at each end of
    // every channel and low stays 0 and high 255. The mapping is then the identity whatever the
    // random rows 4 to 7 hold.
    for (int x = 0; x < 8; ++x) {
        SetPixel(original, x, 0, Black);
        SetPixel(original, x, 1, Black);
        SetPixel(original, x, 2, White);
        SetPixel(original, x, 3, White);
    }
    for (bool correction : {false, true}) {
        TBitmap picture = original;
        AdjustLevels(picture, 5, correction);
        EXPECT_TRUE(SamePixels(original, picture));
    }
}

TEST(AdjustLevels, CutIsStrictlyGreaterThanTheClipCount)
{
    // 100 grey pixels at level 3 cut 100 * 0.01 = 1 pixel at each end. The
    // lowest value 10 holds exactly one pixel, not more, so low is the next
    // value 30; likewise high is 200, not 240. Scale 255 / 170 = 1.5, and each
    // value becomes v * 1.5 - 30.
    // The picture is 25 x 4, with the odd values in the last column and a corner.
    const int values[] = {10, 30, 31, 200, 240};
    const int expected[] = {0, 15, 16, 255, 255}; // -15, 15, 16.5 (to even), 270, 330
    const int places[][2] = {{24, 0}, {24, 1}, {24, 2}, {24, 3}, {0, 0}};
    TBitmap picture = SolidBitmap(25, 4, Rgb(100, 100, 100));
    // Each odd value occurs once and the other 95 pixels stay at 100, so only the single 10 and
    // the single 240 sit within the one-pixel cut at each end.
    for (int i = 0; i < 5; ++i)
        SetPixel(picture, places[i][0], places[i][1], Rgb(values[i], values[i], values[i]));
    AdjustLevels(picture, 3, true);
    for (int i = 0; i < 5; ++i) {
        const TRGBTriple result = PixelAt(picture, places[i][0], places[i][1]);
        EXPECT_EQ(result, Rgb(expected[i], expected[i], expected[i])) << values[i];
    }
    // An ordinary pixel of the grey field: 100 * 1.5 - 30 = 120.
    EXPECT_EQ(PixelAt(picture, 12, 2), Rgb(120, 120, 120));
}

TEST(AdjustLevels, WithoutCorrectionChannelsShareTheWidestRange)
{
    // Red spans 50..150, green 0..100, blue 100..200 (two pixels each end).
    // With correction each channel is stretched on its own; without, all use
    // 0..200 and the cast stays. In double 255 / 100 and 255 / 200 lie just
    // below 2.55 and 1.275, so 50 * 2.55 and 100 * 1.275 land just below 127.5.
    TBitmap original = SolidBitmap(2, 2, Rgb(50, 0, 100));
    SetPixel(original, 1, 0, Rgb(150, 100, 200));
    SetPixel(original, 1, 1, Rgb(150, 100, 200));
    // Each channel finds its own low and high here: red 50..150, green 0..100, blue 100..200.
    TBitmap corrected = original;
    AdjustLevels(corrected, 1, true);
    // 50 * 2.55 - 50 = 77.4999.. -> 77, 100 * 2.55 - 100 = 155, 150 * 2.55 - 50 = 332.5
    EXPECT_EQ(PixelAt(corrected, 0, 0), Rgb(77, 0, 155));
    EXPECT_EQ(PixelAt(corrected, 1, 0), Rgb(255, 255, 255));
    TBitmap kept = original;
    AdjustLevels(kept, 1, false);
    // 50 * 1.275 = 63.75, 100 * 1.275 = 127.4999.. -> 127, 150 * 1.275 = 191.25
    EXPECT_EQ(PixelAt(kept, 0, 0), Rgb(64, 0, 127));
    EXPECT_EQ(PixelAt(kept, 1, 0), Rgb(191, 127, 255));
}

// A plain count of the channel values of a 24-bit picture.
THistogram CountByHand(const TBitmap& picture)
{
    // Index 0 counts blue, 1 green and 2 red, since x % 3 follows the byte order within a pixel. x
    // stops at Width() * 3, so row padding bytes are never counted.
    THistogram counts{};
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width() * 3; ++x)
            ++counts[std::size_t(x % 3)][picture.ScanLine(y)[x]];
    return counts;
}

TEST(LoadFromBmpCounting, CountsTheLoadedPictureOnceAndLevelsWithItGivesTheSameBytes)
{
    // The large picture (over 16 MB) is copied in two parts on two threads.
    struct Case {
        const char* name;
        TBitmap picture;
        int threads;
    };
    // 2403 x 2401 x 3 bytes is about 17.3 million, just over 16 MB, so that picture takes the
    // two-part path. The small cases cover one pixel and an odd width with one and two threads.
    const Case cases[] = {
        {"one pixel", RandomBitmap(1, 1, 3), 2},
        {"odd width, one thread", RandomBitmap(7, 5, 4), 1},
        {"odd width, two threads", RandomBitmap(7, 5, 4), 2},
        {"two parts", RandomBitmap(2403, 2401, 5), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TEngineSetup sets the thread count and vector form for this loop pass; the next case's
        // setup replaces it.
        const TEngineSetup setup(c.threads, TVectorForm::Avx512);
        // Starts as a different 3x3 picture, so a matching result shows that loading replaced both
        // size and pixels.
        TBitmap loaded = RandomBitmap(3, 3, 9); // replaced
        const std::optional<THistogram> counted = LoadFromBmpCounting(c.picture.SaveToBmp(), loaded);
        ASSERT_TRUE(counted.has_value());
        EXPECT_TRUE(SamePixels(c.picture, loaded));
        EXPECT_EQ(*counted, CountByHand(c.picture));
        TBitmap levelled = c.picture;
        AdjustLevels(levelled, 2, true);
        // Passing the counted histogram lets AdjustLevels skip its own count. It must give the
        // same bytes as counting itself, so the counts must describe the loaded pixels exactly.
        AdjustLevels(loaded, 2, true, counted);
        EXPECT_TRUE(SamePixels(levelled, loaded));
    }
}

TEST(LoadFromBmpCounting, HandCountedPixels)
{
    // Four pixels in two rows (Rgb takes red, green, blue).
    TBitmap picture(2, 2);
    SetPixel(picture, 0, 0, Rgb(3, 2, 1));
    SetPixel(picture, 1, 0, Rgb(6, 5, 1));
    SetPixel(picture, 0, 1, Rgb(3, 2, 7));
    SetPixel(picture, 1, 1, Rgb(9, 2, 1));
    TBitmap loaded;
    const std::optional<THistogram> counted = LoadFromBmpCounting(picture.SaveToBmp(), loaded);
    ASSERT_TRUE(counted.has_value());
    // Blues 1, 1, 7, 1; greens 2, 5, 2, 2; reds 3, 6, 3, 9. Index 0 is blue, 1 green, 2 red.
    THistogram expected{};
    expected[0][1] = 3; // blue
    expected[0][7] = 1;
    expected[1][2] = 3; // green
    expected[1][5] = 1;
    expected[2][3] = 2; // red
    expected[2][6] = 1;
    expected[2][9] = 1;
    EXPECT_EQ(*counted, expected);
}

TEST(LoadFromBmpCounting, OtherFormatsLoadUncountedAndDamageChangesNothing)
{
    const TBitmap indexed = RandomBitmap(5, 4, 6, pf8bit);
    TBitmap loaded;
    // A picture that is not 24-bit is still loaded but gives no histogram.
    EXPECT_FALSE(LoadFromBmpCounting(indexed.SaveToBmp(), loaded).has_value());
    EXPECT_EQ(loaded.PixelFormat(), pf8bit);
    EXPECT_EQ(loaded.Width(), 5);

    const TBitmap before = RandomBitmap(4, 4, 7);
    loaded = before;
    TByteBuffer cut = RandomBitmap(6, 6, 8).SaveToBmp();
    // Dropping the last 20 bytes leaves a file too short for its pixels.
    cut.resize(cut.size() - 20);
    EXPECT_THROW(LoadFromBmpCounting(cut, loaded), std::runtime_error);
    // The throwing load must leave the target holding its earlier picture.
    EXPECT_TRUE(SamePixels(before, loaded));
}


// ---------------------------------------------------------------- SaturateColors

TEST(SaturateColors, HandComputedColours)
{
    struct Case {
        TRGBTriple colour;
        int level;
        TRGBTriple expected;
    };
    // Saturation goes through HSV. For 200, 100, 100 (S 128) level 1 sets S to 0, level 2
    // multiplies it by 1.1 and level 5 by 1.6. The new p = 200 * (255 - S) / 255 gives 89.4 and
    // 39.2. Yellow already has S 255 at every level and only loses the hue step: 42 * 6 = 252.
    const Case cases[] = {
        {Rgb(200, 100, 100), 1, Rgb(200, 200, 200)}, // all colour removed
        {Rgb(200, 100, 100), 2, Rgb(200, 89, 89)},   // S 128 -> 140.8 -> 141
        {Rgb(200, 100, 100), 5, Rgb(200, 39, 39)},   // S 128 -> 204.8 -> 205
        {Rgb(255, 255, 0), 2, Rgb(255, 252, 0)},     // hue 60 degrees stored as 42
        {Rgb(255, 255, 0), 3, Rgb(255, 252, 0)},
        {Rgb(255, 255, 0), 4, Rgb(255, 252, 0)},
        {Rgb(255, 255, 0), 5, Rgb(255, 252, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour << " level " << c.level);
        TBitmap picture = SolidBitmap(2, 2, c.colour);
        SaturateColors(picture, c.level);
        EXPECT_TRUE(SamePixels(SolidBitmap(2, 2, c.expected), picture));
    }
}

TEST(SaturateColors, GreysAreUnchangedAtEveryLevel)
{
    TBitmap original(256, 1);
    // Every grey from 0 to 255 has S 0, which any factor keeps at 0, and HSVToRGB returns V for S
    // 0.
    for (int x = 0; x < 256; ++x)
        SetPixel(original, x, 0, Rgb(x, x, x));
    for (int level = 1; level <= 5; ++level) {
        TBitmap picture = original;
        SaturateColors(picture, level);
        EXPECT_TRUE(SamePixels(original, picture)) << "level " << level;
    }
}

// ---------------------------------------------------------------- RevealShadows

TEST(RevealShadows, LiftsAUniformDarkGrey)
{
    // Grey 64 inverted is 191, unchanged by the blur; hard light of 191 over 64
    // gives 255 - (64 * 191 >> 7) = 160. Level 1 keeps 97 % (A = 247):
    // 160 - 96 * 247 / 255 = 67.01; level 5 keeps 85 % (A = 217): 78.31.
    struct Case {
        int level;
        int expected;
    };
    // ShadowsTable gives keep 97 for level 1 and 85 for level 5. The greyscale of grey 64 is 64,
    // since the luma weights add up to 1. A uniform picture stays uniform through the blur, so
    // every pixel follows the same arithmetic.
    for (const Case& c : {Case{1, 67}, Case{5, 78}}) {
        TBitmap picture = SolidBitmap(6, 5, Rgb(64, 64, 64));
        RevealShadows(picture, c.level);
        EXPECT_TRUE(SamePixels(SolidBitmap(6, 5, Rgb(c.expected, c.expected, c.expected)), picture))
            << "level " << c.level;
    }
}

TEST(RevealShadows, IsTheHardLightMergeOfTheBlurredInvertedGrey)
{
    const TBitmap original = PhotoLikeBitmap(37, 23);
    for (int level = 1; level <= 5; ++level) {
        // The steps run in the order greyscale, invert, blur at level 5, then a hard-light merge
        // with the level's keep percent. RevealShadows must give the same bytes as this chain.
        TBitmap shade = original;
        PixelProcessing(shade, Grayscale);
        PixelProcessing(shade, Invert);
        Blur(shade, 5);
        TBitmap expected = original;
        MergeBitmaps(shade, expected, ShadowsTable[level], bmHardLight);
        TBitmap picture = original;
        RevealShadows(picture, level);
        EXPECT_TRUE(SamePixels(expected, picture)) << "level " << level;
    }
}

// ---------------------------------------------------------------- ReduceNoise and Sharpen

TEST(ReduceNoise, UniformPictureIsUnchanged)
{
    for (int level = 1; level <= 5; ++level) {
        const TBitmap original = SolidBitmap(9, 7, Rgb(30, 170, 220));
        TBitmap picture = original;
        // Blurring a uniform picture returns it unchanged, so the blurred copy equals the original
        // and any mask merges two identical pictures.
        ReduceNoise(picture, level);
        EXPECT_TRUE(SamePixels(original, picture)) << "level " << level;
    }
}

TEST(ReduceNoise, MergesBlurredCopyThroughGreyEdgeMask)
{
    const TBitmap original = PhotoLikeBitmap(41, 29);
    for (int level = 1; level <= 5; ++level) {
        // The mask marks edges: edge filter, strongest blur, then levels and greyscale, which
        // leaves a 24-bit grey picture. As replace weights, 255 keeps the original pixel and 0
        // takes the blurred one.
        TBitmap mask = original;
        ApplyFilter(mask, EdgeKernel);
        Blur(mask, 5);
        AdjustLevels(mask, 3, true);
        PixelProcessing(mask, Grayscale);
        TBitmap blurred = original;
        Blur(blurred, level);
        TBitmap expected = original;
        MergeBitmapsAlpha(blurred, expected, mask, bmReplace);
        TBitmap picture = original;
        ReduceNoise(picture, level);
        EXPECT_TRUE(SamePixels(expected, picture)) << "level " << level;
    }
}

TEST(Sharpen, KeepsBorderAndUniformPictures)
{
    for (int level = 1; level <= 5; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        // Each sharpening kernel's weights add up to its divisor, so a flat interior keeps its
        // value. The greys include 0 and 255, where any overshoot would clamp and show.
        for (int grey : {0, 1, 77, 128, 254, 255}) {
            const TBitmap uniform = SolidBitmap(4, 4, Rgb(grey, grey / 2, 255 - grey));
            TBitmap picture = uniform;
            Sharpen(picture, level);
            EXPECT_TRUE(SamePixels(uniform, picture)) << grey;
        }
        const TBitmap original = RandomBitmap(6, 5, 5);
        TBitmap picture = original;
        Sharpen(picture, level);
        // The top and bottom rows and the left and right columns lack a full 3x3 neighbourhood and
        // must come out as they went in.
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(PixelAt(picture, x, 0), PixelAt(original, x, 0));
            EXPECT_EQ(PixelAt(picture, x, 4), PixelAt(original, x, 4));
        }
        for (int y = 0; y < 5; ++y) {
            EXPECT_EQ(PixelAt(picture, 0, y), PixelAt(original, 0, y));
            EXPECT_EQ(PixelAt(picture, 5, y), PixelAt(original, 5, y));
        }
    }
}

// ---------------------------------------------------------------- failures

TEST(ImageOperations, FailuresComeBeforeAnyPixelChanges)
{
    const TBitmap picture = RandomBitmap(5, 4, 6);
    const TBitmap other = RandomBitmap(5, 4, 7);
    const TBitmap narrower = RandomBitmap(4, 4, 8);
    const TBitmap lower = RandomBitmap(5, 3, 9);
    const TBitmap grey8 = RandomBitmap(5, 4, 10, pf8bit);
    const TBitmap quad32 = RandomBitmap(5, 4, 11, pf32bit);
    struct Case {
        std::string what;
        TBitmap target;
        std::function<void(TBitmap&)> operation;
        std::string message;
    };
    // Messages are compared exactly with StrEq, so the text, spaces and final full stop all count.
    const std::string differentSize = "Merge Bitmaps: images are of different size.";
    const std::string differentSize3 =
        "Merge Bitmaps: source, destination, and alpha channel images are of different size.";
    const std::string notTrueColor = "Merge Bitmaps: source and/or destination images are not true-color.";
    const std::string badAlpha = "Merge Bitmaps: alpha channel must be either 24bit or 8bit.";
    const std::string filterNot24 = "Apply Filter: the image is not true-color.";
    const std::string pixelNot24 = "PixelProcessing: the image is not true-color.";
    const std::string blurIndex = "Blur: blur filter index out of bounds.";
    const std::string levelsBounds = "AdjustLevels: level value out of bounds.";
    // Each case breaks one rule: size, pixel format, or level range. The 8-bit PixelProcessing
    // case uses a mode that changes nothing, and it must still fail on the format. ReduceNoise
    // reports the Blur index message, and Blur on 8 bits reports the filter's format message.
    const std::vector<Case> cases = {
        {"merge, narrower source", picture, [&](TBitmap& p) { MergeBitmaps(narrower, p, 50, 0); }, differentSize},
        {"merge, lower source", picture, [&](TBitmap& p) { MergeBitmaps(lower, p, 50, 0); }, differentSize},
        {"merge, 8-bit source", picture, [&](TBitmap& p) { MergeBitmaps(grey8, p, 50, 0); }, notTrueColor},
        {"merge, 32-bit destination", quad32, [&](TBitmap& p) { MergeBitmaps(other, p, 50, 0); }, notTrueColor},
        {"alpha merge, lower alpha", picture, [&](TBitmap& p) { MergeBitmapsAlpha(other, p, lower, 0); },
         differentSize3},
        {"alpha merge, narrower source", picture, [&](TBitmap& p) { MergeBitmapsAlpha(narrower, p, other, 0); },
         differentSize3},
        {"alpha merge, 8-bit source", picture, [&](TBitmap& p) { MergeBitmapsAlpha(grey8, p, other, 0); },
         notTrueColor},
        {"alpha merge, 32-bit alpha", picture, [&](TBitmap& p) { MergeBitmapsAlpha(other, p, quad32, 0); },
         badAlpha},
        {"filter, 8 bits", grey8, [](TBitmap& p) { ApplyFilter(p, BlurKernels[1]); }, filterNot24},
        {"grayscale, 32 bits", quad32, [](TBitmap& p) { PixelProcessing(p, Grayscale); }, pixelNot24},
        {"no-op mode, 8 bits", grey8, [](TBitmap& p) { PixelProcessing(p, 2); }, pixelNot24},
        {"blur 0", picture, [](TBitmap& p) { Blur(p, 0); }, blurIndex},
        {"blur 6", picture, [](TBitmap& p) { Blur(p, 6); }, blurIndex},
        {"blur, 8 bits", grey8, [](TBitmap& p) { Blur(p, 1); }, filterNot24},
        {"levels 0", picture, [](TBitmap& p) { AdjustLevels(p, 0, true); }, levelsBounds},
        {"levels 6", picture, [](TBitmap& p) { AdjustLevels(p, 6, false); }, levelsBounds},
        {"levels, 8 bits", grey8, [](TBitmap& p) { AdjustLevels(p, 3, true); },
         "AdjustLevels: the image is not true-color."},
        {"saturation 0", picture, [](TBitmap& p) { SaturateColors(p, 0); },
         "SaturateColors: level value out of bounds."},
        {"saturation 6", picture, [](TBitmap& p) { SaturateColors(p, 6); },
         "SaturateColors: level value out of bounds."},
        {"saturation, 8 bits", grey8, [](TBitmap& p) { SaturateColors(p, 2); }, pixelNot24},
        {"shadows 0", picture, [](TBitmap& p) { RevealShadows(p, 0); }, "RevealShadows: level value out of bounds."},
        {"shadows 6", picture, [](TBitmap& p) { RevealShadows(p, 6); }, "RevealShadows: level value out of bounds."},
        {"shadows, 32 bits", quad32, [](TBitmap& p) { RevealShadows(p, 1); }, pixelNot24},
        {"noise 0", picture, [](TBitmap& p) { ReduceNoise(p, 0); }, blurIndex},
        {"noise 6", picture, [](TBitmap& p) { ReduceNoise(p, 6); }, blurIndex},
        {"noise, 8 bits", grey8, [](TBitmap& p) { ReduceNoise(p, 3); }, filterNot24},
        {"sharpen 0", picture, [](TBitmap& p) { Sharpen(p, 0); }, "Sharpen: blur filter index out of bounds."},
        {"sharpen 6", picture, [](TBitmap& p) { Sharpen(p, 6); }, "Sharpen: blur filter index out of bounds."},
        {"sharpen, 8 bits", grey8, [](TBitmap& p) { Sharpen(p, 1); }, filterNot24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The operation runs on a copy, so comparing it with the untouched case picture shows that
        // every check runs before any pixel is written.
        TBitmap target = c.target;
        EXPECT_THAT([&] { c.operation(target); }, ThrowsMessage<std::runtime_error>(StrEq(c.message)));
        EXPECT_TRUE(SamePixels(c.target, target));
    }
}

} // namespace
