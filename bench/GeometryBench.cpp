// Resize and rotations of camera-sized pictures, with 1 and 2 engine threads.
//   <build>/bench/GeometryBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bmpRot.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"

namespace {

// A picture with detail everywhere (the timings do not depend on the values,
// but a flat picture could hide a wrong stride).
TBitmap DetailedPicture(int width, int height)
{
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < 3 * width; ++x)
            row[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y >> 5)) & 0xFF);
    }
    return picture;
}

void Resize(benchmark::State& state, int width, int height, int boxWidth, int boxHeight)
{
    SetEngineThreadCount(static_cast<int>(state.range(0)));
    const TBitmap original = DetailedPicture(width, height);
    for (auto _ : state) {
        state.PauseTiming();
        TBitmap picture = original;
        state.ResumeTiming();
        ResizePicture(picture, true, boxWidth, true, boxHeight);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    SetEngineThreadCount(0);
}

void BM_Resize24MpTo800x600(benchmark::State& state)
{
    Resize(state, 6000, 4000, 800, 600);
}

void BM_Resize800x600To1600x1200(benchmark::State& state)
{
    Resize(state, 800, 600, 1600, 1200);
}

template <void (*Turn)(TBitmap&)>
void BM_Rotate24Mp(benchmark::State& state)
{
    SetEngineThreadCount(static_cast<int>(state.range(0)));
    // Each turn works on the previous result: the same amount of work each time.
    TBitmap picture = DetailedPicture(6000, 4000);
    for (auto _ : state) {
        Turn(picture);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    SetEngineThreadCount(0);
}

} // namespace

BENCHMARK(BM_Resize24MpTo800x600)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resize800x600To1600x1200)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate24Mp<Rotate90>)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate24Mp<Rotate180>)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate24Mp<Rotate270>)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
