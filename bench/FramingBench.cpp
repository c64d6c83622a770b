// Frame, caption and vignette on a 24-megapixel picture (6000 x 4000), with
// the engine on 1 and 2 threads.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "uFraming.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"
#include "uVignette.h"

namespace {

// Built once and shared by all benchmarks; each byte depends on its row offset and row (i*7 + y*3,
// kept to the low 8 bits).
const TBitmap& Photo()
{
    static const TBitmap photo = [] {
        TBitmap picture(6000, 4000, pf24bit);
        for (int y = 0; y < picture.Height(); ++y) {
            std::uint8_t* row = picture.ScanLine(y);
            for (std::size_t i = 0; i < picture.RowBytes(); ++i)
                row[i] = std::uint8_t((i * 7 + std::size_t(y) * 3) & 0xFF);
        }
        return picture;
    }();
    return photo;
}

TFont Caption()
{
    TFont font;
    font.Name = "Arial";
    font.Size = 36;
    font.Color = clSilver;
    font.Style = {fsBold};
    return font;
}

// state.range(0) is the thread count registered below with Arg(1) or Arg(2).
void FrameAndCaption(benchmark::State& state, bool caption)
{
    SetEngineThreadCount(int(state.range(0)));
    for (auto _ : state) {
        // Each iteration starts from a fresh copy of the photo, and the copy's cost is kept out of
        // the timing.
        state.PauseTiming();
        TBitmap picture = Photo();
        state.ResumeTiming();
        AddFrameAndCaption(picture, caption, "\xC2\xA9 2024 Lumetta sample", Caption(), 4, true, false, 60, 60,
                           clWhite, 3, clBlack, 2, clSilver);
        // Keeps the result observable so the framing work is not optimised away.
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    // Sets the engine thread count back to 0 so the next benchmark does not run with this one's
    // count.
    SetEngineThreadCount(0);
}

void BM_Frame(benchmark::State& state) { FrameAndCaption(state, false); }
void BM_FrameAndCaption(benchmark::State& state) { FrameAndCaption(state, true); }

void BM_ApplyVignette(benchmark::State& state)
{
    SetEngineThreadCount(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TBitmap picture = Photo();
        state.ResumeTiming();
        ApplyVignetteFromModule(picture, 3, VIGNETTE_PROGRAM_FOLDER, "vignette.dll");
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    SetEngineThreadCount(0);
}

} // namespace

// UseRealTime measures wall time, which is what shows the gain from a second engine thread.
BENCHMARK(BM_Frame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameAndCaption)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyVignette)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
