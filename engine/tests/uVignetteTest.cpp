#include "uVignette.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "SamePixels.h"
#include "uFilters.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// The real module in the program folder, and the test modules beside the
// tests (built by Framing.cmake): flat white and black masks, a resource that
// is text, a cut-off mask, a mask under the wrong id, and a file that is no
// shared object.
const std::filesystem::path ProgramFolder = VIGNETTE_PROGRAM_FOLDER;
const std::filesystem::path TestModules = VIGNETTE_TEST_MODULES;

TBitmap Grey(int width, int height, int value)
{
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        std::memset(picture.ScanLine(y), value, picture.RowBytes());
    return picture;
}


// Every channel of every pixel has this value.
void ExpectAll(const TBitmap& picture, int value)
{
    for (int y = 0; y < picture.Height(); ++y)
        for (std::size_t i = 0; i < picture.RowBytes(); ++i)
            ASSERT_EQ(picture.ScanLine(y)[i], value) << "row " << y << ", byte " << i;
}

} // namespace

TEST(ApplyVignette, ChecksTheLevelBeforeLookingForTheModule)
{
    for (int level : {0, 6, -1}) {
        TBitmap picture = Grey(4, 3, 200);
        const TBitmap before = picture;
        // The test program's folder holds no vignette.dll: the level is checked first.
        EXPECT_THAT([&] { ApplyVignette(picture, level); },
                    ThrowsMessage<std::runtime_error>(StrEq("ApplyVignette: level value out of bounds.")));
        EXPECT_THAT([&] { ApplyVignetteFromModule(picture, level, ProgramFolder, "vignette.dll"); },
                    ThrowsMessage<std::runtime_error>(StrEq("ApplyVignette: level value out of bounds.")));
        EXPECT_TRUE(SamePixels(picture, before));
    }
}

TEST(ApplyVignette, BrokenOrMissingModulesFailWithoutChangingThePicture)
{
    struct Case {
        std::filesystem::path folder;
        const char* module;
        const char* message;
    };
    const Case cases[] = {
        {TestModules, "no-such-module.dll", "ApplyVignette: corrupted or missing vignette.dll."},
        {TestModules, "not-a-library.dll", "ApplyVignette: corrupted or missing vignette.dll."},
        {TestModules, "no-mask.dll", "ApplyVignette: vignette.dll holds no vignette mask."},
        {TestModules, "not-a-jpeg.dll", "ApplyVignette: the vignette mask is not a valid JPEG picture."},
        {TestModules, "cut-off-mask.dll", "ApplyVignette: the vignette mask is not a valid JPEG picture."},
    };
    for (const Case& c : cases) {
        TBitmap picture = Grey(4, 3, 200);
        const TBitmap before = picture;
        EXPECT_THAT([&] { ApplyVignetteFromModule(picture, 3, c.folder, c.module); },
                    ThrowsMessage<std::runtime_error>(StrEq(c.message)))
            << c.module;
        EXPECT_TRUE(SamePixels(picture, before)) << c.module;
    }
}

// Multiply with keep = VignetteTable[level]: O = mask x D >> 8,
// A = Round(keep x 2.55), D becomes Round(O + (D - O) x A / 255).
//   white, level 5: O = 255 x 200 >> 8 = 199, A = 76: 199 + 76 / 255 -> 199
//   black, level 1: O = 0, A = 230: 200 x 230 / 255 = 180.4 -> 180
//   black, level 5: O = 0, A = 76: 200 x 76 / 255 = 59.6 -> 60
struct TFlatCase {
    int mask;
    int level;
    int expected;
};
const TFlatCase FlatCases[] = {{255, 5, 199}, {0, 1, 180}, {0, 5, 60}};

TEST(ApplyVignette, BlendOfFlatMasks)
{
    for (const TFlatCase& c : FlatCases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << ", level " << c.level);
        TBitmap picture = Grey(5, 4, 200);
        MergeBitmaps(Grey(5, 4, c.mask), picture, VignetteTable[c.level], bmMultiply);
        ExpectAll(picture, c.expected);
    }
}

TEST(ApplyVignette, FlatMaskModulesGiveTheBlendNumbers)
{
    for (const TFlatCase& c : FlatCases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << ", level " << c.level);
        // A 16 x 16 mask stretched over a picture of another shape.
        TBitmap picture = Grey(37, 5, 200);
        ApplyVignetteFromModule(picture, c.level, TestModules, c.mask == 255 ? "white.dll" : "black.dll");
        ExpectAll(picture, c.expected);
    }
}

// The folder comes first: a white-mask module there named vignette.dll wins
// over the real one, which the loader's own search would find through the
// test program's run path.
TEST(ApplyVignette, LooksInTheFolderFirst)
{
    TBitmap picture = Grey(30, 20, 200);
    ApplyVignetteFromModule(picture, 5, TestModules / "first", "vignette.dll");
    ExpectAll(picture, 199);
}

TEST(ApplyVignette, RealMaskKeepsTheCentreAndDarkensTowardsTheCorners)
{
    TBitmap picture = Grey(60, 40, 200);
    ApplyVignetteFromModule(picture, 5, ProgramFolder, "vignette.dll");
    // The centre of the mask is white: as with a white mask.
    EXPECT_EQ(picture.Pixel(30, 20).Red, 199);
    // Darker on the way out, on both axes, and clearly darker in the corners.
    const int centre = picture.Pixel(30, 20).Red;
    const int halfway = picture.Pixel(15, 10).Red;
    const int corner = picture.Pixel(0, 0).Red;
    EXPECT_LT(halfway, centre);
    EXPECT_LT(corner, halfway);
    EXPECT_LT(corner, 130);
    EXPECT_GT(corner, 60); // level 5 keeps 30 %: never black
    EXPECT_LT(picture.Pixel(59, 39).Red, 130);
    EXPECT_LT(picture.Pixel(0, 20).Red, picture.Pixel(15, 20).Red);
    // Grey stays grey.
    EXPECT_EQ(picture.Pixel(0, 0).Blue, corner);
    EXPECT_EQ(picture.Pixel(0, 0).Green, corner);
}

TEST(ApplyVignette, TinyPicturesAndAnyThreadCount)
{
    TBitmap one = Grey(1, 1, 200);
    ApplyVignetteFromModule(one, 5, ProgramFolder, "vignette.dll");
    EXPECT_EQ(one.Pixel(0, 0).Red, 199); // 1 x 1 samples the mask's white centre

    TBitmap textured(301, 203, pf24bit);
    for (int y = 0; y < 203; ++y)
        for (std::size_t i = 0; i < textured.RowBytes(); ++i)
            textured.ScanLine(y)[i] = std::uint8_t(i * 7 + y * 13);
    TBitmap single = textured, dual = textured;
    SetEngineThreadCount(1);
    ApplyVignetteFromModule(single, 3, ProgramFolder, "vignette.dll");
    SetEngineThreadCount(2);
    ApplyVignetteFromModule(dual, 3, ProgramFolder, "vignette.dll");
    SetEngineThreadCount(0);
    EXPECT_TRUE(SamePixels(single, dual));
    EXPECT_FALSE(SamePixels(single, textured));
}
