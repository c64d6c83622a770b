// The fast paths of the picture operations (row bands on several threads,
// vector forms, integer arithmetic) against slow, obvious definitions: the
// same bytes every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "uFilters.h"
#include "uImageProcessingFunctions.h"
#include "uPixelKernels.h"

namespace {

// The 3x3 filter straight from its definition: every interior pixel from the
// untouched input, products added in row order from 0.0, divided by the row
// order sum of the weights (1 when it is 0), rounded half to even, clamped.
TBitmap ReferenceFilter(const TBitmap& input, const TKernel& kernel)
{
    TBitmap output = input;
    double divisor = 0.0;
    for (double weight : kernel)
        divisor += weight;
    if (divisor == 0.0)
        divisor = 1.0;
    for (int y = 1; y + 1 < input.Height(); ++y)
        for (int x = 1; x + 1 < input.Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0.0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += kernel[(dy + 1) * 3 + dx + 1] * input.ScanLine(y + dy)[3 * (x + dx) + c];
                output.ScanLine(y)[3 * x + c] =
                    static_cast<std::uint8_t>(std::clamp(std::nearbyint(sum / divisor), 0.0, 255.0));
            }
    return output;
}

// The engine's ways and the plain form on one thread.
std::vector<TEngineWay> EveryWay()
{
    std::vector<TEngineWay> ways = EngineWays();
    ways.insert(ways.begin(), {1, TVectorForm::Plain});
    return ways;
}

// Runs operation on a copy of input in every way; each must give expected.
void ExpectEveryWayGives(const TBitmap& input, const TBitmap& expected, const std::function<void(TBitmap&)>& operation)
{
    for (const TEngineWay& way : EveryWay()) {
        SCOPED_TRACE(testing::Message() << way);
        TEngineSetup engine(way.Threads, way.Form);
        TBitmap picture = input;
        operation(picture);
        EXPECT_TRUE(SamePixels(expected, picture));
    }
}

TEST(ApplyFilter, MatchesDefinitionOnRandomPictures)
{
    std::vector<std::pair<std::string, TKernel>> kernels = {{"edge", EdgeKernel}};
    for (int n = 1; n <= 5; ++n) {
        kernels.push_back({"blur " + std::to_string(n), BlurKernels[n]});
        kernels.push_back({"sharpen " + std::to_string(n), SharpenKernels[n]});
    }
    kernels.push_back({"integer, too large for 16 bits", {1, 2, 1, 2, 200, 2, 1, 2, 1}});
    kernels.push_back({"integer, negative sum", {-1, -3, -1, -3, 5, -3, -1, -3, -1}});
    // Divisors that are powers of two, with negative sums to round as well.
    kernels.push_back({"integer, divisor 2", {0, 1, 0, 1, -2, 1, 0, 1, 0}});
    kernels.push_back({"integer, divisor 4", {-1, 2, -1, 2, 0, 2, -1, 2, -1}});
    kernels.push_back({"integer, divisor 128", {1, 2, 1, 2, 116, 2, 1, 2, 1}});
    kernels.push_back({"integer, sums at the 16-bit bounds", {1, -64, 2, 60, -63, 0, 3, 0, 62}});
    kernels.push_back({"fractional", {0.37, -1.25, 0.5, 2.75, -0.125, 1.0 / 3, -0.3, 0.61, 1.1}});
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {7, 3}, {3, 8}, {19, 5}, {41, 29}, {131, 4}};
    unsigned seed = 100;
    for (const auto& size : sizes) {
        const TBitmap input = RandomBitmap(size[0], size[1], ++seed);
        for (const auto& [name, kernel] : kernels) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << ", " << name);
            ExpectEveryWayGives(input, ReferenceFilter(input, kernel),
                                [&kernel](TBitmap& p) { ApplyFilter(p, kernel); });
        }
    }
}

// Neighbourhoods whose integer sums lie half way, for each kernel with a
// scale above 1: the integer forms hand those bytes to the real formula,
// whose roundings take many of them the other way from the integer
// quotient. They stand 7 bytes apart along strips of 3 rows of several
// lengths, so that they fall at every place of the vector blocks, of the
// pieces of a row and of its end; every form gives the definition's bytes.
TEST(ApplyFilter, SumsHalfWayGiveTheRealFormulasBytesInEveryForm)
{
    std::mt19937 random(23);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int n = 1; n <= 4; ++n) {
        const TKernel& kernel = SharpenKernels[n];
        const TFilterPlan plan = MakeFilterPlan(kernel);
        ASSERT_GT(plan.Scale, 1);
        ASSERT_EQ(plan.IntegerWeights[0], 1); // the top left tap moves the sum by 1
        const int d = plan.Quotient.Divisor;
        int otherWay = 0;
        for (const int samples : {1, 6, 37, 1500}) {
            SCOPED_TRACE(testing::Message() << "sharpen " << n << ", " << samples << " neighbourhoods");
            TBitmap strip = RandomBitmap(7 * samples / 3 + 2, 3, unsigned(samples));
            std::vector<int> sums;
            for (int t = 0; t < samples; ++t) {
                // A smooth neighbourhood, as in a photo, then its corner moved
                // to the nearest sum half way within the bytes (again where
                // that sum is outside the results' range).
                std::array<int, 9> taps;
                int sum = 0;
                do {
                    const int base = uniform(60, 190);
                    sum = 0;
                    for (std::size_t i = 0; i < 9; ++i) {
                        taps[i] = base + uniform(-20, 20);
                        sum += plan.IntegerWeights[i] * taps[i];
                    }
                    const int below = ((sum - d / 2) % d + d) % d; // how far above a sum half way
                    const int move = taps[0] >= 128 ? -below : d - below;
                    taps[0] += move;
                    sum += move;
                } while (!IntegerQuotientIsHalf(plan.Quotient, sum));
                sums.push_back(sum);
                for (std::size_t i = 0; i < 9; ++i)
                    strip.ScanLine(int(i / 3))[7 * std::size_t(t) + 3 * (i % 3)] = static_cast<std::uint8_t>(taps[i]);
            }
            const TBitmap expected = ReferenceFilter(strip, kernel);
            for (int t = 0; t < samples; ++t)
                otherWay += expected.ScanLine(1)[7 * t + 3] != IntegerQuotient(plan.Quotient, sums[std::size_t(t)]);
            ExpectEveryWayGives(strip, expected, [&kernel](TBitmap& p) { ApplyFilter(p, kernel); });
        }
        EXPECT_GT(otherWay, 0) << "sharpen " << n;
    }
}

// The passes run in one sweep, each band of rows computing the rows of the
// earlier passes around it again: a band of 8 rows (26 rows on three
// threads) is shorter than the reach of five passes on both sides together,
// and 4 rows make one band.
TEST(Blur, IsLevelPassesOfItsKernel)
{
    const int sizes[][2] = {{23, 17}, {19, 26}, {9, 4}, {3, 3}};
    for (const auto& size : sizes) {
        const TBitmap input = RandomBitmap(size[0], size[1], 9);
        for (int n = 1; n <= 5; ++n) {
            TBitmap expected = input;
            for (int pass = 0; pass < n; ++pass)
                expected = ReferenceFilter(expected, BlurKernels[n]);
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << ", level " << n);
            ExpectEveryWayGives(input, expected, [n](TBitmap& p) { Blur(p, n); });
        }
    }
}

// The noise removal is its steps one after another: the edge mask (the edge
// kernel, five passes of the fifth blur, levels with colour correction at 3,
// grey), the picture blurred by level passes of its blur, and the blurred
// picture merged into the picture where the mask is dark.
TEST(ReduceNoise, IsItsStepsOneAfterAnother)
{
    const TBitmap input = PhotoLikeBitmap(37, 45);
    for (int level = 1; level <= 5; ++level) {
        TBitmap mask = ReferenceFilter(input, EdgeKernel);
        for (int pass = 0; pass < 5; ++pass)
            mask = ReferenceFilter(mask, BlurKernels[5]);
        AdjustLevels(mask, 3, true);
        PixelProcessing(mask, Grayscale);
        TBitmap blurred = input;
        for (int pass = 0; pass < level; ++pass)
            blurred = ReferenceFilter(blurred, BlurKernels[level]);
        TBitmap expected = input;
        MergeBitmapsAlpha(blurred, expected, mask, bmReplace);
        SCOPED_TRACE(testing::Message() << "level " << level);
        ExpectEveryWayGives(input, expected, [level](TBitmap& p) { ReduceNoise(p, level); });
    }
}

// The quotient step of the integer 3x3 filter, in every vector form, for every
// divisor an integer kernel can have and every sum its products can reach
// (the weights' magnitudes add up to at most 128, so |sum| <= 128 * 255): the
// rounded, clamped quotient of the definition in double. The sum itself is
// exact in 16-bit integers, so this covers every result of the integer form.
TEST(IntegerFilter, QuotientMatchesTheDefinitionForEverySumAndDivisor)
{
    constexpr int Limit = 128 * 255;
    std::vector<std::int16_t> sums;
    for (int n = -Limit; n <= Limit; ++n)
        sums.push_back(static_cast<std::int16_t>(n));
    std::vector<std::uint8_t> out(sums.size());
    for (TVectorForm form : AvailableVectorForms()) {
        TEngineSetup engine(1, form);
        for (int d = 1; d <= 128; ++d) {
            const TIntegerQuotient quotient = MakeIntegerQuotient(d);
            // Odd offsets move the vector blocks against the sums.
            for (std::size_t offset : {std::size_t{0}, std::size_t{7}}) {
                IntegerQuotientRow(quotient, sums.data() + offset, out.data(), sums.size() - offset);
                for (std::size_t i = 0; i + offset < sums.size(); ++i) {
                    const int n = sums[i + offset];
                    ASSERT_EQ(out[i], RoundToByte(n / static_cast<double>(d)))
                        << "sum " << n << ", divisor " << d << ", " << VectorFormName(form) << " form";
                    ASSERT_EQ(IntegerQuotient(quotient, n), out[i]) << "sum " << n << ", divisor " << d;
                }
            }
        }
    }
}

// Which kernels take the integer form, with which scale and divisor: every
// kernel the operations use, integer weights of any kernel whose weights are
// signed bytes (-127..127) and whose positive and negative weights each add up to at most 128
// in magnitude (a negative sum divides by its magnitude with the weights
// turned round), and weights
// with one decimal only in the engine's own kernels, whose every result a
// test below checks. The others keep the real form.
TEST(IntegerFilter, PlansTheIntegerFormForTheEnginesKernels)
{
    struct Case {
        const char* name;
        TKernel kernel;
        bool integer;
        int scale, divisor;
    };
    const Case cases[] = {
        {"blur 1", BlurKernels[1], true, 1, 12},
        {"blur 5", BlurKernels[5], true, 1, 8},
        {"edge, sum 0", EdgeKernel, true, 1, 1},
        {"sharpen 1", SharpenKernels[1], true, 10, 84},
        {"sharpen 2", SharpenKernels[2], true, 5, 24},
        {"sharpen 3", SharpenKernels[3], true, 10, 34},
        {"sharpen 4", SharpenKernels[4], true, 10, 12},
        {"sharpen 5", SharpenKernels[5], true, 1, 5},
        {"negative sum", {-1, -3, -1, -3, 5, -3, -1, -3, -1}, true, 1, 11},
        {"magnitudes 128", {1, 2, 1, 2, 116, 2, 1, 2, 1}, true, 1, 128},
        {"magnitudes 129", {1, 2, 1, 2, 117, 2, 1, 2, 1}, false, 0, 0},
        {"positive 124, negative 40", {1, -10, 1, -10, 120, -10, 1, -10, 1}, true, 1, 84},
        {"negative 129", {-1, -2, -1, -2, 2, -2, -1, -2, -118}, false, 0, 0},
        {"a weight of 127", {0, 0, 0, 0, 127, 0, 0, 0, 1}, true, 1, 128},
        {"a weight of 128", {0, 0, 0, 0, 128, 0, 0, 0, 0}, false, 0, 0},
        {"a weight of -127", {0, 0, 0, 0, -127, 0, 0, 0, 0}, true, 1, 127},
        {"a weight of -128", {0, 0, 0, 0, -128, 0, 0, 0, 1}, false, 0, 0},
        {"decimal, not the engine's", {0.1, -1, 0.1, -1, 11, -1, 0.1, -1, 0.1}, false, 0, 0},
        {"decimal, sum 0", {0.5, -1, 0.5, -1, 2, -1, 0.5, -1, 0.5}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFilterPlan plan = MakeFilterPlan(c.kernel);
        EXPECT_EQ(plan.Integer, c.integer);
        if (c.integer) {
            EXPECT_EQ(plan.Scale, c.scale);
            EXPECT_EQ(plan.Quotient.Divisor, c.divisor);
            // The weights as integers over the scale, turned round with the sum.
            const double sign = plan.Divisor < 0 ? -1 : 1;
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_EQ(plan.IntegerWeights[i] / double(c.scale), sign * c.kernel[i]);
        }
    }
}

// Every result the real formula can give for each of the engine's kernels
// with an integer plan, against the integer form. The real sum is built one
// product at a time in ConvolveChannel's order and with its roundings; a
// partial sum depends only on the one before it and the next byte, so
// keeping each distinct pair (real partial sum, integer partial sum) after
// each of the nine steps walks every byte neighbourhood there is (256^9 of
// them) in a few hundred thousand pairs. For each final pair, the real
// formula's byte must be the integer quotient, except at a sum half way
// with weights over a scale above 1, which the integer forms hand to the
// real formula; there the real sums fall to both sides, which is why.
TEST(IntegerFilter, RealFormulaIsTheIntegerQuotientForEveryReachableSum)
{
    constexpr int Limit = 128 * 255;
    std::vector<std::pair<std::string, TKernel>> kernels = {{"edge", EdgeKernel}};
    for (int n = 1; n <= 5; ++n) {
        kernels.push_back({"blur " + std::to_string(n), BlurKernels[n]});
        kernels.push_back({"sharpen " + std::to_string(n), SharpenKernels[n]});
    }
    for (const auto& [name, kernel] : kernels) {
        SCOPED_TRACE(name);
        const TFilterPlan plan = MakeFilterPlan(kernel);
        ASSERT_TRUE(plan.Integer);
        // pairs[n + Limit]: the real partial sums that go with integer partial sum n.
        std::vector<std::vector<double>> pairs(2 * Limit + 1);
        pairs[Limit] = {0.0};
        for (std::size_t tap = 0; tap + 1 < 9; ++tap) {
            std::vector<std::vector<double>> next(pairs.size());
            for (int n = -Limit; n <= Limit; ++n)
                for (const double sum : pairs[std::size_t(n + Limit)])
                    for (int v = 0; v < 256; ++v) {
                        const int to = n + plan.IntegerWeights[tap] * v;
                        ASSERT_LE(std::abs(to), Limit);
                        std::vector<double>& reals = next[std::size_t(to + Limit)];
                        const double real = sum + kernel[tap] * v;
                        if (std::find(reals.begin(), reals.end(), real) == reals.end())
                            reals.push_back(real);
                    }
            pairs = std::move(next);
        }
        std::size_t checked = 0;
        std::map<int, std::set<int>> halves; // the real formula's bytes at each sum half way
        for (int n = -Limit; n <= Limit; ++n)
            for (const double partial : pairs[std::size_t(n + Limit)])
                for (int v = 0; v < 256; ++v) {
                    const int sum = n + plan.IntegerWeights[8] * v;
                    ASSERT_LE(std::abs(sum), Limit);
                    const std::uint8_t byte = RoundToByte((partial + kernel[8] * v) / plan.Divisor);
                    ++checked;
                    if (plan.Scale > 1 && IntegerQuotientIsHalf(plan.Quotient, sum))
                        halves[sum].insert(byte);
                    else
                        ASSERT_EQ(byte, IntegerQuotient(plan.Quotient, sum)) << "integer sum " << sum;
                }
        EXPECT_GE(checked, std::size_t(256 * 256));
        if (plan.Scale > 1) {
            EXPECT_TRUE(std::any_of(halves.begin(), halves.end(),
                                    [](const auto& half) { return half.second.size() > 1; }));
        }
    }
}

// The channel lookup of the levels, in each of its forms, against the tables
// read one byte at a time: random tables (both halves of each, all three
// channels) and every row length up to a few vector blocks.
TEST(MapRow, EveryFormLooksUpEachChannelInItsTable)
{
    TChannelMaps maps;
    unsigned state = 7;
    const auto next = [&state] { return static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 23); };
    for (auto& table : maps)
        for (auto& entry : table)
            entry = next();
    std::vector<std::uint8_t> input(400);
    for (auto& byte : input)
        byte = next();
    for (TVectorForm form : AvailableVectorForms()) {
        TEngineSetup engine(1, form);
        for (std::size_t count = 0; count <= input.size(); count += 3) {
            std::vector<std::uint8_t> row = input;
            MapRow(row.data(), count, maps);
            for (std::size_t i = 0; i < row.size(); ++i)
                ASSERT_EQ(row[i], i < count ? maps[i % 3][input[i]] : input[i])
                    << "count " << count << ", byte " << i << ", " << VectorFormName(form) << " form";
        }
    }
}

// The grey of each pixel into one byte, in every form, against GrayValue:
// every row length up to a few vector blocks (the wide form leaves the pixels
// whose reads would pass the row's end to the plain loop), and nothing
// written past width bytes.
TEST(GrayToBytesRow, EveryFormGivesTheGreyOfEachPixel)
{
    std::mt19937 random(5);
    std::vector<std::uint8_t> row(3 * 70);
    for (auto& byte : row)
        byte = static_cast<std::uint8_t>(random());
    for (TVectorForm form : AvailableVectorForms()) {
        TEngineSetup engine(1, form);
        for (int width = 0; width <= 70; ++width) {
            std::vector<std::uint8_t> out(71, 0xA5);
            GrayToBytesRow(row.data(), width, out.data());
            for (int x = 0; x < 71; ++x)
                ASSERT_EQ(out[x], x < width ? GrayValue(row[3 * x + 2], row[3 * x + 1], row[3 * x]) : 0xA5)
                    << "width " << width << ", pixel " << x << ", " << VectorFormName(form) << " form";
        }
    }
}

// MergeBitmapsAlpha against BlendPixel for every source, destination and
// weight byte, in every blend mode: the channel bytes of the pictures run
// through all 2^24 combinations.
TEST(MergeBitmapsAlpha, AgreesWithBlendPixelForEveryByteCombination)
{
    const int width = 4096, height = 1366; // 3 * 4096 * 1366 >= 2^24 channel bytes
    TBitmap source(width, height), destination(width, height), alpha(width, height);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < 3 * width; ++i) {
            const unsigned combination = unsigned(y) * 3 * width + i;
            source.ScanLine(y)[i] = static_cast<std::uint8_t>(combination);
            destination.ScanLine(y)[i] = static_cast<std::uint8_t>(combination >> 8);
            alpha.ScanLine(y)[i] = static_cast<std::uint8_t>(combination >> 16);
        }
    for (std::uint8_t mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        TBitmap merged = destination;
        MergeBitmapsAlpha(source, merged, alpha, mode);
        int failures = 0;
        for (int y = 0; y < height && failures < 5; ++y)
            for (int x = 0; x < width && failures < 5; ++x) {
                const TRGBTriple expected =
                    BlendPixel(PixelAt(source, x, y), PixelAt(destination, x, y), PixelAt(alpha, x, y), mode);
                if (PixelAt(merged, x, y) != expected) {
                    ++failures;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": expected " << expected << ", got "
                                  << PixelAt(merged, x, y);
                }
            }
    }
}

} // namespace
