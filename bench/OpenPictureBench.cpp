// Opening a 24-megapixel (6000 x 4000) JPEG in the main window until its
// first paint (from the name the user confirmed: LoadPicture, the picture
// shown at fit in a 1280 x 800 window, the view painted once) against
// decoding the same file alone; and the open command's file dialog built and
// answered at once, which a user's choice hides. The window hosts the built panels through a temporary
// class registry. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM names
// another.
//
//   OpenPictureBench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//
// Goal: OpenToFirstPaint at most 1.3 x DecodeAlone (medians; README).

#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "BenchPictures.h"
#include "ComBase.h"
#include "Dialogs.h"
#include "ImageIO.h"
#include "Batchery_TLB.h"
#include "Pixelforge_TLB.h"
#include "QtConvert.h"
#include "Registry.h"
#include "SystemInfo.h"
#include "TPictureView.h"
#include "uFileDialogs.h"
#include "Tunewell_TLB.h"
#include "uMainWindow.h"

namespace fs = std::filesystem;

namespace {

struct TFixture {
    fs::path folder = TempFolder() / ("lumetta-open-bench-" + std::to_string(::getpid()));
    fs::path file = folder / "photo.jpg";

    TFixture()
    {
        fs::create_directories(folder);
        SavePicture(file, PhotoLikePicture(6000, 4000), TIOParams());
        ::setenv("LUMETTA_REGISTRY", (folder / "registry.reg").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
        Register(CLASS_AdjustmentPanel, TUNEWELL_PATH);
        Register(CLASS_BatcheryX, BATCHERY_PATH);
        Register(CLASS_ImageCleaner, PIXELFORGE_PATH);
    }
    ~TFixture()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static void Register(const CLSID& clsid, const char* library)
    {
        TRegistry registry(THive::ClassesRoot);
        registry.OpenKey("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", true);
        registry.WriteString("", library);
    }
};

TFixture& Fixture()
{
    static TFixture fixture;
    return fixture;
}

void DecodeAlone(benchmark::State& state)
{
    const fs::path file = Fixture().file;
    for (auto _ : state) {
        TBitmap picture;
        TIOParams params;
        LoadPicture(file, picture, params);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
}
BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window, shown, with the dialog hook answering every request with file.
struct TWindow {
    QString file = ToQString(Fixture().file.string());
    TDialogHookScope hook{[this](const TDialogRequest&) { return TDialogAnswer{QMessageBox::Ok, file}; }};
    TfmMain window;

    TWindow()
    {
        window.resize(1280, 800);
        window.show();
        QApplication::processEvents();
    }
};

void OpenToFirstPaint(benchmark::State& state)
{
    TWindow shown;
    if (!shown.window.Created()) {
        state.SkipWithError("the panels could not be created");
        return;
    }
    for (auto _ : state) {
        shown.window.LoadPicture(shown.file);
        shown.window.ivOriginal()->viewport()->repaint();
    }
}
BENCHMARK(OpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void OpenDialogAnswered(benchmark::State& state)
{
    TWindow shown;
    TFileDialogState dialog;
    for (auto _ : state)
        ExecuteFileDialog(&shown.window, TFileDialogKind::Open, OpenPictureFilter, dialog);
}
BENCHMARK(OpenDialogAnswered)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
