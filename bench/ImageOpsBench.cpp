// Every picture operation on a 24-megapixel (6000 x 4000) picture with the
// content of a photograph, with 1 and 2 engine threads, against a plain
// single-threaded copy of the picture's bytes as the yardstick.
//   build-dir/bench/ImageOpsBench --benchmark_repetitions=5
// The counter s/MP is the wall time per megapixel ("m" = milliseconds); the
// "_min" rows give the fastest of the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "uFilters.h"
#include "uImageProcessingFunctions.h"
#include "uParallel.h"
#include "uVectorForms.h"

namespace {

// The picture every benchmark works on; Megapixels is 6000 * 4000 / 1e6 = 24, the work per
// iteration that the s/MP counter divides by.
constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr double Megapixels = Width * double(Height) / 1e6;

// Smooth sky, dark stripes, a saturated ball, textured grass and noise: every
// branch of the operations sees real work (a flat picture would not).
TBitmap PhotoLikePicture()
{
    TBitmap picture(Width, Height);
    // Seed of the noise generator; a fixed seed makes the picture, and so the work, the same in
    // every run.
    std::uint32_t state = 12345;
    for (int y = 0; y < Height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < Width; ++x, row += 3) {
            const double u = double(x) / Width, v = double(y) / Height;
            double r, g, b;
            // The regions are tried in order: the top 35 % is sky, then the left 30 % below it is
            // striped, then a disc of radius 0.18 around (0.65, 0.65), and everything else is
            // grass.
            if (v < 0.35) {
                r = 90 + 80 * v + 30 * u;
                g = 140 + 70 * v;
                b = 230 - 20 * u;
            } else if (u < 0.3) {
                // x / 40 alternates every 40 columns, so the stripes are 40 pixels wide and 12
                // levels brighter.
                const double stripe = (x / 40) % 2 ? 12 : 0;
                r = 25 + stripe + 20 * v;
                g = 20 + stripe;
                b = 30 + stripe;
            } else if (std::hypot(u - 0.65, v - 0.65) < 0.18) {
                // The shading is centred at (0.6, 0.6), away from the disc's centre, so light is 1
                // there and drops below 0 near the far edge; red reaches 320 and is clamped to 255
                // by noisy.
                const double light = 1 - std::hypot(u - 0.6, v - 0.6) / 0.18;
                r = 200 + 120 * light;
                g = 40 + 200 * light * light;
                b = 30 + 200 * light * light;
            } else {
                // Products of sines vary red and green from pixel to pixel, the texture of the
                // grass.
                r = 60 + 40 * std::sin(x * 0.07) * std::sin(y * 0.03);
                g = 120 + 50 * std::sin(x * 0.02 + y * 0.05);
                b = 40;
            }
            // Each call steps a linear congruential generator shared by all three channels and
            // adds its top four bits minus 8, noise from -8 to +7, then clamps: 250 with top bits
            // 15 gives 257, stored as 255.
            const auto noisy = [&](double value) {
                state = state * 1664525u + 1013904223u;
                return static_cast<std::uint8_t>(std::clamp(value + int(state >> 28) - 8, 0.0, 255.0));
            };
            // Bytes are stored blue, green, red, three per pixel.
            row[0] = noisy(b);
            row[1] = noisy(g);
            row[2] = noisy(r);
        }
    }
    return picture;
}

const TBitmap& Photo()
{
    // Built once, on the first call, and shared by every benchmark; each first call sits outside
    // timed code, so the generation is never measured.
    static const TBitmap photo = PhotoLikePicture();
    return photo;
}

void CountMegapixels(benchmark::State& state)
{
    // kIsIterationInvariantRate multiplies the 24 megapixels by the iteration count and divides by
    // the time, giving megapixels per second; kInvert turns that into seconds per megapixel, so 48
    // ms per iteration gives 2 ms/MP.
    state.counters["s/MP"] =
        benchmark::Counter(Megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times one operation on a fresh copy of the photo each time.
void Run(benchmark::State& state, const std::function<void(TBitmap&)>& operation)
{
    // range(0) is the thread count from Arg(1) or Arg(2), set before timing starts.
    SetEngineThreadCount(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The copy of the photo is made with the clock paused, so only the operation is measured
        // and each iteration starts from the same untouched pixels.
        state.PauseTiming();
        TBitmap picture = Photo();
        state.ResumeTiming();
        operation(picture);
        // DoNotOptimize and ClobberMemory keep the compiler from dropping the operation's writes
        // to a picture that nothing reads afterwards.
        benchmark::DoNotOptimize(picture.ScanLine(0));
        benchmark::ClobberMemory();
    }
    // Sets the count back to 0 after the loop, so the next benchmark does not run with this one's
    // count.
    SetEngineThreadCount(0);
    CountMegapixels(state);
}

void BM_Memcpy(benchmark::State& state)
{
    const TBitmap& photo = Photo();
    // RowStride * Height covers every row with any padding at its end, read as one block from the
    // first row.
    const std::size_t bytes = photo.RowStride() * photo.Height();
    // Constructed with a value, which writes every byte, so the destination's pages are already in
    // memory when the timed copies begin.
    std::vector<std::uint8_t> copy(bytes, 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), photo.ScanLine(0), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    CountMegapixels(state);
}

// The per-pixel primitives, called for every pixel on one thread.
void BM_BlendPixel(benchmark::State& state)
{
    // The other picture is the photo itself, so source and destination start with equal pixels.
    const TBitmap& other = Photo();
    Run(state, [&](TBitmap& picture) {
        const TRGBTriple weight{200, 150, 100};
        for (int y = 0; y < Height; ++y) {
            std::uint8_t* row = picture.ScanLine(y);
            const std::uint8_t* source = other.ScanLine(y);
            for (std::size_t i = 0; i < 3 * std::size_t(Width); i += 3) {
                TRGBTriple s, d;
                // Pixels move in and out of TRGBTriple by 3-byte memcpy, one pixel at a time on
                // this thread, whatever the thread count.
                std::memcpy(&s, source + i, 3);
                std::memcpy(&d, row + i, 3);
                const TRGBTriple blended = BlendPixel(s, d, weight, bmHardLight);
                std::memcpy(row + i, &blended, 3);
            }
        }
    });
}

void BM_ConvolvePixel(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) {
        // Results go to a separate row buffer, never back into the picture, so every neighbourhood
        // reads the original pixels; the buffer is overwritten each row.
        std::vector<std::uint8_t> out(3 * std::size_t(Width));
        // The first and last rows and columns are skipped, because their 3 x 3 neighbourhood would
        // reach outside the picture.
        for (int y = 1; y + 1 < Height; ++y) {
            for (int x = 1; x + 1 < Width; ++x) {
                // Each pointer is at column x - 1 of the row above, the row itself and the row
                // below: the three rows of the neighbourhood centred on x.
                const TRGBTriple value = ConvolvePixel(picture.ScanLine(y - 1) + 3 * (x - 1),
                                                       picture.ScanLine(y) + 3 * (x - 1),
                                                       picture.ScanLine(y + 1) + 3 * (x - 1), SharpenKernels[3]);
                std::memcpy(&out[3 * std::size_t(x)], &value, 3);
            }
            // Marks the row buffer as used once per row, so the convolutions are not optimised
            // away.
            benchmark::DoNotOptimize(out.data());
        }
    });
}

void BM_MergeBitmaps(benchmark::State& state)
{
    const TBitmap& other = Photo();
    Run(state, [&](TBitmap& picture) { MergeBitmaps(other, picture, 85, bmHardLight); });
}

void BM_MergeBitmapsAlpha24(benchmark::State& state)
{
    // The 24-bit mask is a grayscale copy of the photo, made once before timing.
    TBitmap mask = Photo();
    PixelProcessing(mask, Grayscale);
    const TBitmap& other = Photo();
    Run(state, [&](TBitmap& picture) { MergeBitmapsAlpha(other, picture, mask, bmReplace); });
}

void BM_MergeBitmapsAlpha8(benchmark::State& state)
{
    // The 8-bit mask takes byte 1 of each photo pixel, its green channel, one byte per pixel.
    TBitmap mask(Width, Height, pf8bit);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            mask.ScanLine(y)[x] = Photo().ScanLine(y)[3 * x + 1];
    const TBitmap& other = Photo();
    Run(state, [&](TBitmap& picture) { MergeBitmapsAlpha(other, picture, mask, bmReplace); });
}

void BM_ApplyFilterBlur(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { ApplyFilter(picture, BlurKernels[1]); });
}

// One blur pass in a given vector form (0 plain, 1 AVX2, 2 AVX-512; a form
// the processor lacks runs as its widest one).
void BM_ApplyFilterBlurForm(benchmark::State& state)
{
    // After the run the limit goes back to Avx512, so benchmarks registered later are not held to
    // this form.
    LimitVectorForms(static_cast<TVectorForm>(state.range(1)));
    Run(state, [](TBitmap& picture) { ApplyFilter(picture, BlurKernels[1]); });
    LimitVectorForms(TVectorForm::Avx512);
}

void BM_ApplyFilterEdge(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { ApplyFilter(picture, EdgeKernel); });
}

void BM_ApplyFilterSharpen(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { ApplyFilter(picture, SharpenKernels[1]); });
}

void BM_Grayscale(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { PixelProcessing(picture, Grayscale); });
}

void BM_Invert(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { PixelProcessing(picture, Invert); });
}

void BM_Blur1(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { Blur(picture, 1); });
}

void BM_Blur5(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { Blur(picture, 5); });
}

void BM_AdjustLevels(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { AdjustLevels(picture, 3, false); });
}

void BM_AdjustLevelsCorrected(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { AdjustLevels(picture, 3, true); });
}

void BM_SaturateColors(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { SaturateColors(picture, 3); });
}

void BM_RevealShadows(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { RevealShadows(picture, 3); });
}

void BM_ReduceNoise(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { ReduceNoise(picture, 3); });
}

void BM_Sharpen(benchmark::State& state)
{
    Run(state, [](TBitmap& picture) { Sharpen(picture, 3); });
}

// The machine is shared: with --benchmark_repetitions the fastest run (the one
// least disturbed by others) is reported too.
double Fastest(const std::vector<double>& times)
{
    // Given to ComputeStatistics as "min", it runs over the times of the repetitions; without
    // --benchmark_repetitions no aggregate rows are made.
    return *std::min_element(times.begin(), times.end());
}

} // namespace

// Times are in milliseconds by the wall clock: work done on engine threads would not show in the
// calling thread's CPU time.
#define LUMETTA_TIMED(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest)
// The copy has no thread argument, as it never sets a thread count.
LUMETTA_TIMED(BM_Memcpy);
// The per-pixel primitives run with one thread only, since their loops stay on the calling thread.
LUMETTA_TIMED(BM_BlendPixel)->Arg(1);
LUMETTA_TIMED(BM_ConvolvePixel)->Arg(1);
// Each operation runs once with 1 and once with 2 engine threads.
#define LUMETTA_OPERATION(name) LUMETTA_TIMED(name)->Arg(1)->Arg(2)
LUMETTA_OPERATION(BM_MergeBitmaps);
LUMETTA_OPERATION(BM_MergeBitmapsAlpha24);
LUMETTA_OPERATION(BM_MergeBitmapsAlpha8);
LUMETTA_OPERATION(BM_ApplyFilterBlur);
// Six runs: each thread count 1 and 2 with each vector form 0, 1 and 2.
LUMETTA_TIMED(BM_ApplyFilterBlurForm)->ArgsProduct({{1, 2}, {0, 1, 2}});
LUMETTA_OPERATION(BM_ApplyFilterEdge);
LUMETTA_OPERATION(BM_ApplyFilterSharpen);
LUMETTA_OPERATION(BM_Grayscale);
LUMETTA_OPERATION(BM_Invert);
LUMETTA_OPERATION(BM_Blur1);
LUMETTA_OPERATION(BM_Blur5);
LUMETTA_OPERATION(BM_AdjustLevels);
LUMETTA_OPERATION(BM_AdjustLevelsCorrected);
LUMETTA_OPERATION(BM_SaturateColors);
LUMETTA_OPERATION(BM_RevealShadows);
LUMETTA_OPERATION(BM_ReduceNoise);
LUMETTA_OPERATION(BM_Sharpen);

// Supplies main, which reads the --benchmark_ flags and runs every benchmark registered above.
BENCHMARK_MAIN();
