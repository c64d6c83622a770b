// The engine's results are defined to the bit: whatever the number of threads,
// however the rows are split among them, and whichever vector form of the row
// loops runs. This one table runs every operation, and a whole run, in each of
// those ways on a picture made in code and on real photos, and requires the
// bytes of one thread and the plain form.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ImageIO.h"
#include "TestPictures.h"
#include "uCleaningThread.h"
#include "uFilters.h"
#include "uFraming.h"
#include "uImageProcessingFunctions.h"
#include "uVignette.h"

namespace fs = std::filesystem;

namespace {

struct TOperation {
    std::string Name;
    std::function<void(TBitmap&)> Run;
};

std::vector<TOperation> Operations()
{
    std::vector<TOperation> operations;
    auto add = [&](std::string name, std::function<void(TBitmap&)> run) {
        operations.push_back({std::move(name), std::move(run)});
    };
    add("ApplyFilter edge", [](TBitmap& p) { ApplyFilter(p, EdgeKernel); });
    for (int n = 1; n <= 5; ++n) {
        const std::string at = " " + std::to_string(n);
        add("ApplyFilter blur" + at, [n](TBitmap& p) { ApplyFilter(p, BlurKernels[n]); });
        add("ApplyFilter sharpen" + at, [n](TBitmap& p) { ApplyFilter(p, SharpenKernels[n]); });
        add("Blur" + at, [n](TBitmap& p) { Blur(p, n); });
        add("AdjustLevels" + at, [n](TBitmap& p) { AdjustLevels(p, n, false); });
        add("AdjustLevels corrected" + at, [n](TBitmap& p) { AdjustLevels(p, n, true); });
        add("SaturateColors" + at, [n](TBitmap& p) { SaturateColors(p, n); });
        add("RevealShadows" + at, [n](TBitmap& p) { RevealShadows(p, n); });
        add("ReduceNoise" + at, [n](TBitmap& p) { ReduceNoise(p, n); });
        add("Sharpen" + at, [n](TBitmap& p) { Sharpen(p, n); });
        add("ApplyVignette" + at, [n](TBitmap& p) { ApplyVignetteFromModule(p, n, PROGRAM_FOLDER, "vignette.dll"); });
    }
    add("Grayscale", [](TBitmap& p) { PixelProcessing(p, Grayscale); });
    add("Invert", [](TBitmap& p) { PixelProcessing(p, Invert); });
    // Mode 4 is beyond the named modes and replaces, as 0 does.
    for (std::uint8_t mode = 0; mode <= 4; ++mode) {
        const std::string in = " mode " + std::to_string(mode);
        add("MergeBitmaps" + in, [mode](TBitmap& p) {
            TBitmap source = p;
            PixelProcessing(source, Invert);
            MergeBitmaps(source, p, 37, mode);
        });
        add("MergeBitmapsAlpha 24-bit" + in, [mode](TBitmap& p) {
            TBitmap source = p;
            Blur(source, 2);
            TBitmap alpha = p;
            PixelProcessing(alpha, Grayscale);
            MergeBitmapsAlpha(source, p, alpha, mode);
        });
        add("MergeBitmapsAlpha 8-bit" + in, [mode](TBitmap& p) {
            TBitmap source = p;
            PixelProcessing(source, Invert);
            MergeBitmapsAlpha(source, p, RandomBitmap(p.Width(), p.Height(), 13, pf8bit), mode);
        });
    }
    add("ResizePicture smaller", [](TBitmap& p) { ResizePicture(p, true, 377, true, 377); });
    add("ResizePicture larger", [](TBitmap& p) { ResizePicture(p, true, p.Width() * 3 / 2 + 1, false, 0); });
    for (int code : {3, 6, 8})
        add("AutoRotate " + std::to_string(code), [code](TBitmap& p) { AutoRotate(p, code); });
    add("AddFrameAndCaption", [](TBitmap& p) {
        AddFrameAndCaption(p, true, "\xC2\xA9 Lumetta", {"Arial", 24, 0xC0C0C0, {fsBold}}, 4, true, false, 20, 10,
                           0xFFFFFF, 2, 0, 3, 0x404040);
    });
    add("a whole run", [](TBitmap& p) {
        TCleaningThread run;
        run.Parameters.AddCaption = true;
        run.Parameters.Caption = "{C} Lumetta";
        run.Parameters.ResizeWidth = 500;
        run.Orientation = 6;
        run.Bitmap = std::move(p);
        run.Start();
        run.WaitFor();
        ASSERT_EQ(run.Progress(), 100);
        ASSERT_EQ(run.StatusText(), u"Completed");
        p = std::move(run.Bitmap);
    });
    return operations;
}

// The pictures: made in code (with the content of a photograph, an odd size)
// or a real photo under the source folder.
struct TPicture {
    const char* Name;
    const char* File; // relative to the source folder; null for the made one
};

void PrintTo(const TPicture& picture, std::ostream* out)
{
    *out << picture.Name;
}

TBitmap LoadTestPicture(const TPicture& picture)
{
    if (!picture.File)
        return PhotoLikeBitmap(301, 203);
    // Set by CTest; a run by hand must set it too.
    const char* root = std::getenv("LUMETTA_SOURCE_DIR");
    if (!root) {
        ADD_FAILURE() << "LUMETTA_SOURCE_DIR is not set: it names the source folder with the test photos.";
        return {};
    }
    TBitmap photo;
    TIOParams params;
    LoadPicture(fs::path(root) / picture.File, photo, params);
    return photo;
}

class Determinism : public testing::TestWithParam<TPicture> {};

} // namespace

TEST_P(Determinism, EveryOperationGivesTheSameBytesWithAnyThreadsAndVectorForm)
{
    const TBitmap photo = LoadTestPicture(GetParam());
    ASSERT_FALSE(photo.Empty());
    for (const TOperation& operation : Operations()) {
        SCOPED_TRACE(operation.Name);
        TBitmap reference = photo;
        {
            TEngineSetup engine(1, TVectorForm::Plain);
            operation.Run(reference);
        }
        for (const TEngineWay& way : EngineWays()) {
            SCOPED_TRACE(testing::Message() << way);
            TEngineSetup engine(way.Threads, way.Form);
            TBitmap result = photo;
            operation.Run(result);
            EXPECT_TRUE(SamePixels(result, reference));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, Determinism,
                         testing::Values(TPicture{"PhotoLike", nullptr},
                                         TPicture{"Landscape", "data/samples/landscape.jpg"},
                                         TPicture{"FujiFilm", "platform/imaging/tests/data/FujiFilm_FinePixS2Pro.jpg"}),
                         [](const testing::TestParamInfo<TPicture>& p) { return std::string(p.param.Name); });
