// The picture view with a 24-megapixel (6000 x 4000) picture in a 1920 x 1080
// view: repainting at fit, scrolling at 100 % and 50 % (each step moves 64
// device pixels and repaints), and a JPEG loaded, shown, fitted and painted
// once against loading it alone. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another.
//
//   PictureViewBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <filesystem>
#include <memory>

#include "BenchPictures.h"
#include "FileUtils.h"
#include "ImageIO.h"
#include "SystemInfo.h"
#include "TPictureView.h"

namespace fs = std::filesystem;

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

struct TFixture {
    TBitmap picture = PhotoLikePicture(Width, Height);
    fs::path file = TempFolder() / "lumetta-pictureview-bench.jpg";

    TFixture() { SavePicture(file, picture, TIOParams()); }
    ~TFixture()
    {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
};

TFixture& Fixture()
{
    static TFixture fixture;
    return fixture;
}

// A shown view whose viewport is 1920 x 1080 whatever the zoom.
std::unique_ptr<TPictureView> MakeView()
{
    auto view = std::make_unique<TPictureView>();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(1920, 1080);
    view->show();
    // Painting needs the window exposed, which the platform reports by an event.
    QCoreApplication::processEvents();
    return view;
}

void RepaintAtFit(benchmark::State& state)
{
    auto view = MakeView();
    view->SetPicture(Fixture().picture);
    view->Fit();
    view->viewport()->repaint(); // makes the halved copy once
    for (auto _ : state)
        view->viewport()->repaint();
    state.counters["zoom"] = view->Zoom();
}
BENCHMARK(RepaintAtFit)->Unit(benchmark::kMillisecond);

void ScrollAndRepaint(benchmark::State& state)
{
    auto view = MakeView();
    view->SetPicture(Fixture().picture);
    view->SetZoom(double(state.range(0)));
    view->SetViewXY(0, 0);
    view->viewport()->repaint();
    int step = 64;
    for (auto _ : state) {
        int x = view->ViewX() + step;
        if (x < 0 || x > view->horizontalScrollBar()->maximum()) {
            step = -step;
            x = view->ViewX() + step;
        }
        view->SetViewXY(x, x / 2);
        view->viewport()->repaint();
    }
}
BENCHMARK(ScrollAndRepaint)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

void LoadPictureAlone(benchmark::State& state)
{
    const fs::path file = Fixture().file;
    for (auto _ : state) {
        TBitmap picture;
        TIOParams params;
        LoadPicture(file, picture, params);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
}
BENCHMARK(LoadPictureAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadShowFitAndPaint(benchmark::State& state)
{
    const fs::path file = Fixture().file;
    auto view = MakeView();
    for (auto _ : state) {
        TBitmap picture;
        TIOParams params;
        LoadPicture(file, picture, params);
        view->SetPicture(std::move(picture));
        view->Fit();
        view->viewport()->repaint();
    }
}
BENCHMARK(LoadShowFitAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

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
