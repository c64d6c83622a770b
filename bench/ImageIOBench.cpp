// A 24-megapixel (6000 x 4000) JPEG loaded and saved through ImageIO, next to
// TurboJPEG decoding and encoding the same data with the same settings (BGR,
// full size, 4:2:0, quality 90, the library's default DCT). The picture has
// photo-like detail (ramps plus noise) so that entropy decoding costs what it
// does on a real photograph.
//
//   ImageIOBench --benchmark_min_time=3

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "BenchPictures.h"
#include "FileUtils.h"
#include "ImageIO.h"
#include "PictureCodecs.h"
#include "SystemInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int Quality = 90;

// The picture, its JPEG file image (written by TurboJPEG) and that file on disk.
struct TFixture {
    TBitmap picture = PhotoLikePicture(Width, Height);
    std::vector<std::uint8_t> jpeg;
    fs::path file = TempFolder() / "lumetta-imageio-bench.jpg";
    fs::path saved = TempFolder() / "lumetta-imageio-bench-saved.jpg";

    TFixture()
    {
        tjhandle handle = tjInitCompress();
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        if (tjCompress2(handle, picture.ScanLine(0), Width, int(picture.RowStride()), Height, TJPF_BGR, &buffer,
                        &size, TJSAMP_420, Quality, 0) != 0)
            throw std::runtime_error(tjGetErrorStr2(handle));
        jpeg.assign(buffer, buffer + size);
        tjFree(buffer);
        tjDestroy(handle);
        WriteFileAtomically(file, jpeg);
    }
    ~TFixture()
    {
        std::error_code ignored;
        fs::remove(file, ignored);
        fs::remove(saved, ignored);
    }
};

TFixture& Fixture()
{
    static TFixture fixture;
    return fixture;
}

void LoadPictureFromFile(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state) {
        TBitmap picture;
        TIOParams params;
        LoadPicture(f.file, picture, params);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
}

void LoadPictureInMemory(benchmark::State& state)
{
    TFixture& f = Fixture();
    for (auto _ : state) {
        TBitmap picture;
        TIOParams params;
        LoadPictureFromMemory(f.jpeg, ".jpg", picture, params);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
}

// The split decoding at a given share of the rows for the upper part (in
// percent; 100 keeps the picture on one thread).
void LoadJpegSplitAt(benchmark::State& state)
{
    TFixture& f = Fixture();
    SetJpegSplitRowForTesting(int(Height * state.range(0) / 100));
    for (auto _ : state) {
        TBitmap picture;
        TIOParams params;
        LoadPictureFromMemory(f.jpeg, ".jpg", picture, params);
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    SetJpegSplitRowForTesting(-1);
}

// TurboJPEG into a picture of the same layout (the allocation included, as
// LoadPicture has to make its picture too).
void TurboJpegDecompress(benchmark::State& state)
{
    TFixture& f = Fixture();
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        TBitmap picture(Width, Height, pf24bit);
        if (tjDecompress2(handle, f.jpeg.data(), f.jpeg.size(), picture.ScanLine(0), Width,
                          int(picture.RowStride()), Height, TJPF_BGR, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        benchmark::DoNotOptimize(picture.ScanLine(0));
    }
    tjDestroy(handle);
}

void SavePictureToFile(benchmark::State& state)
{
    TFixture& f = Fixture();
    TIOParams params;
    params.JpegQuality = Quality;
    for (auto _ : state)
        SavePicture(f.saved, f.picture, params);
}

void TurboJpegCompress(benchmark::State& state)
{
    TFixture& f = Fixture();
    tjhandle handle = tjInitCompress();
    for (auto _ : state) {
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        if (tjCompress2(handle, f.picture.ScanLine(0), Width, int(f.picture.RowStride()), Height, TJPF_BGR, &buffer,
                        &size, TJSAMP_420, Quality, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        benchmark::DoNotOptimize(buffer);
        tjFree(buffer);
    }
    tjDestroy(handle);
}

} // namespace

BENCHMARK(LoadPictureFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadPictureInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LoadJpegSplitAt)->Arg(100)->Arg(50)->Arg(60)->Arg(70)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TurboJpegDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SavePictureToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TurboJpegCompress)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
