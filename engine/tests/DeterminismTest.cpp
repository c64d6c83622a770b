// The engine's results are defined to the bit: whatever the number of threads,
// however the rows are split among them, and whether or not the processor's
// wide vector forms are used. This runs every operation, and a whole run, on
// real photos in each of those ways and requires the same bytes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ImageIO.h"
#include "SamePixels.h"
#include "uCleaningThread.h"
#include "uFilters.h"
#include "uFraming.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"
#include "uPixelKernels.h"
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
    for (int n = 1; n <= 5; ++n) {
        add("ApplyFilter blur " + std::to_string(n), [n](TBitmap& p) { ApplyFilter(p, BlurKernels[n]); });
        add("ApplyFilter sharpen " + std::to_string(n), [n](TBitmap& p) { ApplyFilter(p, SharpenKernels[n]); });
        add("Blur " + std::to_string(n), [n](TBitmap& p) { Blur(p, n); });
        add("AdjustLevels " + std::to_string(n), [n](TBitmap& p) { AdjustLevels(p, n, n % 2 == 0); });
        add("SaturateColors " + std::to_string(n), [n](TBitmap& p) { SaturateColors(p, n); });
        add("RevealShadows " + std::to_string(n), [n](TBitmap& p) { RevealShadows(p, n); });
        add("Sharpen " + std::to_string(n), [n](TBitmap& p) { Sharpen(p, n); });
        add("ApplyVignette " + std::to_string(n),
            [n](TBitmap& p) { ApplyVignetteFromModule(p, n, PROGRAM_FOLDER, "vignette.dll"); });
    }
    for (int n : {1, 3, 5})
        add("ReduceNoise " + std::to_string(n), [n](TBitmap& p) { ReduceNoise(p, n); });
    add("ApplyFilter edge", [](TBitmap& p) { ApplyFilter(p, EdgeKernel); });
    add("Grayscale", [](TBitmap& p) { PixelProcessing(p, Grayscale); });
    add("Invert", [](TBitmap& p) { PixelProcessing(p, Invert); });
    for (int mode = 0; mode <= 3; ++mode) {
        add("MergeBitmaps mode " + std::to_string(mode), [mode](TBitmap& p) {
            TBitmap source = p;
            PixelProcessing(source, Invert);
            MergeBitmaps(source, p, 37, static_cast<std::uint8_t>(mode));
        });
        add("MergeBitmapsAlpha mode " + std::to_string(mode), [mode](TBitmap& p) {
            TBitmap source = p;
            Blur(source, 2);
            TBitmap alpha = p;
            PixelProcessing(alpha, Grayscale);
            MergeBitmapsAlpha(source, p, alpha, static_cast<std::uint8_t>(mode));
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


class Determinism : public testing::TestWithParam<const char*> {
protected:
    void TearDown() override
    {
        SetEngineThreadCount(0);
        AllowWideVectors(true);
    }
};

} // namespace

TEST_P(Determinism, EveryOperationGivesTheSameBytesWithAnyThreadsAndVectors)
{
    const fs::path file = fs::path(std::getenv("LUMETTA_SOURCE_DIR")) / GetParam();
    TBitmap photo;
    TIOParams params;
    LoadPicture(file, photo, params);

    struct TWay {
        int threads;
        bool wideVectors;
    };
    const TWay ways[] = {{2, true}, {3, true}, {2, false}};
    for (const TOperation& operation : Operations()) {
        SCOPED_TRACE(operation.Name);
        SetEngineThreadCount(1);
        AllowWideVectors(false);
        TBitmap reference = photo;
        operation.Run(reference);
        for (const TWay& way : ways) {
            SCOPED_TRACE(testing::Message() << way.threads << " threads, wide vectors " << way.wideVectors);
            SetEngineThreadCount(way.threads);
            AllowWideVectors(way.wideVectors);
            TBitmap result = photo;
            operation.Run(result);
            EXPECT_TRUE(SamePixels(result, reference));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealPhotos, Determinism,
                         testing::Values("data/samples/landscape.jpg",
                                         "platform/imaging/tests/data/FujiFilm_FinePixS2Pro.jpg"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             return p.index == 0 ? std::string("Landscape") : std::string("FujiFilm");
                         });
