#include "resample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "TestPictures.h"
#include "uParallel.h"

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// The resampling rules followed literally, one output value at a time: every
// index of the support is visited (zero weights too), nothing is precomputed.
// value(k) is source value k of a line of n values; i is the output index of m.
std::uint8_t SlowSample(const std::function<int(int)>& value, int n, int m, int i)
{
    const auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); };
    const double scale = (n == 1 || m == 1) ? static_cast<double>(m) / n : static_cast<double>(m - 1) / (n - 1);
    const double centre = i / scale;
    const double support = scale >= 1 ? 3 : 3 / scale;
    float sum = 0;
    for (auto j = static_cast<long>(std::floor(centre - support)); j <= static_cast<long>(std::ceil(centre + support));
         ++j) {
        const double x = scale >= 1 ? centre - j : (centre - j) * scale;
        double weight = std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
        if (scale < 1)
            weight *= scale;
        long k = j < 0 ? -j : j >= n ? 2L * n - j - 1 : j;
        k = std::clamp(k, 0L, n - 1L);
        sum += static_cast<float>(weight) * static_cast<float>(value(static_cast<int>(k)));
    }
    if (sum > 255)
        return 255;
    if (sum < 0)
        return 0;
    return static_cast<std::uint8_t>(std::nearbyint(sum));
}

// Rows first into a byte picture of newWidth x old height, then columns.
TBitmap SlowResample(const TBitmap& source, int newWidth, int newHeight)
{
    TBitmap rows(newWidth, source.Height());
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < newWidth; ++x)
            for (int c = 0; c < 3; ++c)
                rows.ScanLine(y)[3 * x + c] = SlowSample(
                    [&](int k) { return source.ScanLine(y)[3 * k + c]; }, source.Width(), newWidth, x);
    TBitmap result(newWidth, newHeight);
    for (int y = 0; y < newHeight; ++y)
        for (int x = 0; x < newWidth; ++x)
            for (int c = 0; c < 3; ++c)
                result.ScanLine(y)[3 * x + c] =
                    SlowSample([&](int k) { return rows.ScanLine(k)[3 * x + c]; }, source.Height(), newHeight, y);
    return result;
}

} // namespace

// Awkward sizes, including sides of 1, 2 and 3 pixels on both ends, where the
// mirrored support reaches far outside the picture.
TEST(ResampleLanczos3, MatchesTheRulesByteForByte)
{
    const int sources[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 2}, {5, 7}, {19, 17}};
    const int sides[] = {1, 2, 3, 4, 7, 12, 40};
    for (const auto& s : sources) {
        const TBitmap source = RandomPicture(s[0], s[1], pf24bit, static_cast<unsigned>(s[0] * 100 + s[1]));
        for (int newWidth : sides)
            for (int newHeight : sides) {
                SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " -> " << newWidth << "x" << newHeight);
                const TBitmap result = ResampleLanczos3(source, newWidth, newHeight);
                ASSERT_EQ(result.Width(), newWidth);
                ASSERT_EQ(result.Height(), newHeight);
                ASSERT_EQ(result.PixelFormat(), pf24bit);
                EXPECT_EQ(PixelBytes(result), PixelBytes(SlowResample(source, newWidth, newHeight)));
            }
    }
}

// The weights are not normalised. Half-way between pixels they add up to
// 2 * (L(0.5) + L(1.5) + L(2.5)) = 0.99430, so white becomes 255 * 0.99430 =
// 253.55 -> 254 along one axis, and 254 * 0.99430 = 252.55 -> 253 along both.
TEST(ResampleLanczos3, EnlargingFlatWhiteDarkensBetweenPixels)
{
    const TBitmap result = ResampleLanczos3(SolidBitmap(1, 1, 255), 2, 2);
    const std::vector<std::uint8_t> expected = {255, 255, 255, 254, 254, 254,  // top row
                                                254, 254, 254, 253, 253, 253}; // bottom row
    EXPECT_EQ(PixelBytes(result), expected);
}

// Two pixels to one: scale 1 / 2 (not 0 / 1), support 6 around centre 0, and
// every index mirrored and clamped into 0..1. Pixel 0 gets the weights at
// j = 0, 3, 4, 5: (L(0) + L(1.5) + L(2) + L(2.5)) / 2 = 0.44461; pixel 1 those
// at j = -5..-1, 1, 2: 0.55254.
TEST(ResampleLanczos3, ReducesTwoPixelsToOneWithinThePicture)
{
    struct Case {
        std::uint8_t left, right, expected;
    };
    const Case cases[] = {{255, 0, 113}, {0, 255, 141}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.left) << ", " << int(c.right));
        TBitmap source(2, 1);
        std::fill_n(source.ScanLine(0), 3, c.left);
        std::fill_n(source.ScanLine(0) + 3, 3, c.right);
        const TBitmap result = ResampleLanczos3(source, 1, 1);
        EXPECT_EQ(result.Pixel(0, 0), (TRGBQuad{c.expected, c.expected, c.expected, 0}));
    }
}

// 157 rows: the horizontal pass resamples groups of 8 rows side by side, and
// the 5 rows left over one by one.
TEST(ResampleLanczos3, SameBytesWithAnyThreadsAndVectorForm)
{
    const TBitmap source = RandomPicture(203, 157);
    const int sizes[][2] = {{97, 61}, {331, 260}};
    std::vector<TEngineWay> ways = EngineWays();
    ways.push_back({1, TVectorForm::Plain});
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        const std::vector<std::uint8_t> expected = PixelBytes(SlowResample(source, size[0], size[1]));
        for (const TEngineWay& way : ways) {
            SCOPED_TRACE(testing::Message() << way);
            TEngineSetup engine(way.Threads, way.Form);
            EXPECT_EQ(PixelBytes(ResampleLanczos3(source, size[0], size[1])), expected);
        }
    }
}

TEST(ResampleLanczos3, ReadsOtherPixelFormatsAsTheirColours)
{
    TBitmap indexed = RandomPicture(9, 6, pf8bit);
    TBitmap colours = indexed;
    colours.SetPixelFormat(pf24bit);
    EXPECT_EQ(PixelBytes(ResampleLanczos3(indexed, 4, 13)), PixelBytes(SlowResample(colours, 4, 13)));
}

TEST(ResampleLanczos3, RejectsPicturesAndSizesWithoutPixels)
{
    EXPECT_THAT([] { (void)ResampleLanczos3(TBitmap(0, 5), 2, 2); },
                ThrowsMessage<std::runtime_error>(StrEq("Source bitmap too small")));
    EXPECT_THAT([] { (void)ResampleLanczos3(TBitmap(3, 3), 0, 2); },
                ThrowsMessage<std::runtime_error>(StrEq("ResampleLanczos3: the new size 0 x 2 has no pixels.")));
}
