#include "resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "uParallel.h"
#include "uVectorForms.h"

// The hot loops are written once, always inlined, and compiled twice: plainly
// and inside AVX2_FUNCTIONS_BEGIN/END, picked by VectorForm(). The build never
// fuses a multiply and an add, so both copies do the same float operations in
// the same order and give the same bytes.
#define HOT_LOOP [[gnu::always_inline]] inline

namespace {

// Rows resampled side by side by the horizontal pass, one per vector lane.
constexpr int Lanes = 8;

// Floats of one source pixel in the interleaved rows: three channels x Lanes.
constexpr std::size_t PixelStride = 3 * Lanes;

// Columns of the vertical pass handled at a time, so that the sums stay in the
// first-level cache.
constexpr std::size_t VerticalChunk = 2048;

// For one axis: destination index i sums the source indices
// Index[First[i] .. First[i + 1]) with the weights at the same places, in
// increasing order of the unmirrored index.
struct TContributors {
    std::vector<std::size_t> First;
    std::vector<int> Index;
    std::vector<float> Weight;
};

double Sinc(double x)
{
    if (x == 0)
        return 1;
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

double Lanczos3(double x)
{
    return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0;
}

// (new - 1) / (old - 1) would divide by zero for a one-pixel source and be 0
// for a one-pixel result; both use new / old.
double AxisScale(int oldSize, int newSize)
{
    if (oldSize == 1 || newSize == 1)
        return static_cast<double>(newSize) / oldSize;
    return static_cast<double>(newSize - 1) / (oldSize - 1);
}

// One mirroring step still leaves the side when it has 1 or 2 pixels, or when
// a reduction to 2 or 3 pixels reaches far beyond both edges; the clamp keeps
// those reads inside.
int SourceIndex(std::int64_t j, int n)
{
    if (j < 0)
        j = -j;
    else if (j >= n)
        j = 2 * std::int64_t{n} - j - 1;
    return static_cast<int>(std::clamp<std::int64_t>(j, 0, n - 1));
}

TContributors BuildContributors(int oldSize, int newSize)
{
    const double scale = AxisScale(oldSize, newSize);
    const bool reducing = scale < 1;
    const double support = reducing ? 3 / scale : 3;

    TContributors list;
    const auto perIndex = static_cast<std::size_t>(2 * std::ceil(support) + 3);
    list.First.reserve(static_cast<std::size_t>(newSize) + 1);
    list.Index.reserve(static_cast<std::size_t>(newSize) * perIndex);
    list.Weight.reserve(static_cast<std::size_t>(newSize) * perIndex);
    for (int i = 0; i < newSize; ++i) {
        list.First.push_back(list.Index.size());
        const double centre = i / scale;
        const auto low = static_cast<std::int64_t>(std::floor(centre - support));
        const auto high = static_cast<std::int64_t>(std::ceil(centre + support));
        for (std::int64_t j = low; j <= high; ++j) {
            const double distance = centre - static_cast<double>(j);
            const auto weight = static_cast<float>(reducing ? Lanczos3(distance * scale) * scale : Lanczos3(distance));
            if (weight != 0) {
                list.Index.push_back(SourceIndex(j, oldSize));
                list.Weight.push_back(weight);
            }
        }
    }
    list.First.push_back(list.Index.size());
    return list;
}

// Above 255 gives 255, below 0 gives 0, the rest rounds half to even; clamping
// first gives the same bytes and lets the loops vectorise.
std::uint8_t ToByte(float sum)
{
    return static_cast<std::uint8_t>(std::nearbyint(std::min(std::max(sum, 0.0f), 255.0f)));
}

// Puts Lanes rows side by side: byte e of row r becomes lanes[e * Lanes + r].
HOT_LOOP void InterleaveRows(const std::uint8_t* const* rows, std::size_t bytes, float* lanes)
{
    const std::uint8_t* r0 = rows[0];
    const std::uint8_t* r1 = rows[1];
    const std::uint8_t* r2 = rows[2];
    const std::uint8_t* r3 = rows[3];
    const std::uint8_t* r4 = rows[4];
    const std::uint8_t* r5 = rows[5];
    const std::uint8_t* r6 = rows[6];
    const std::uint8_t* r7 = rows[7];
    static_assert(Lanes == 8);
    for (std::size_t e = 0; e < bytes; ++e) {
        float* out = lanes + e * Lanes;
        out[0] = r0[e];
        out[1] = r1[e];
        out[2] = r2[e];
        out[3] = r3[e];
        out[4] = r4[e];
        out[5] = r5[e];
        out[6] = r6[e];
        out[7] = r7[e];
    }
}

// Lanes floats that the compiler keeps in vector registers (two SSE registers
// or one AVX register); each operation works lane by lane.
using TLaneFloats = float __attribute__((vector_size(Lanes * sizeof(float))));

// The horizontal pass for Lanes interleaved rows at once: per lane exactly the
// float operations of ResampleRow.
HOT_LOOP void ResampleLanes(const float* lanes, const std::size_t* first, const int* index, const float* weight,
                   std::uint8_t* const* rows, int newWidth)
{
    for (int x = 0; x < newWidth; ++x) {
        TLaneFloats blue = {};
        TLaneFloats green = {};
        TLaneFloats red = {};
        for (std::size_t k = first[x]; k < first[x + 1]; ++k) {
            const TLaneFloats w = TLaneFloats{} + weight[k];
            const float* pixel = lanes + static_cast<std::size_t>(index[k]) * PixelStride;
            TLaneFloats b;
            TLaneFloats g;
            TLaneFloats r;
            std::memcpy(&b, pixel, sizeof b);
            std::memcpy(&g, pixel + Lanes, sizeof g);
            std::memcpy(&r, pixel + 2 * Lanes, sizeof r);
            blue += w * b;
            green += w * g;
            red += w * r;
        }
        for (int r = 0; r < Lanes; ++r) {
            std::uint8_t* out = rows[r] + 3 * static_cast<std::size_t>(x);
            out[0] = ToByte(blue[r]);
            out[1] = ToByte(green[r]);
            out[2] = ToByte(red[r]);
        }
    }
}

HOT_LOOP void AccumulateRow(const std::uint8_t* source, float weight, float* sum, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        sum[i] += weight * source[i];
}

HOT_LOOP void StoreRow(const float* sum, std::uint8_t* row, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        row[i] = ToByte(sum[i]);
}

// The horizontal pass for one group of Lanes rows.
HOT_LOOP void ResampleGroupLoops(const std::uint8_t* const* in, std::size_t rowBytes, float* lanes,
                                 const TContributors& across, std::uint8_t* const* out, int newWidth)
{
    InterleaveRows(in, rowBytes, lanes);
    ResampleLanes(lanes, across.First.data(), across.Index.data(), across.Weight.data(), out, newWidth);
}

// The vertical pass for count bytes of destination row y from byte left on:
// sum[i] += weight * row[i] for each of its contributing rows, then the bytes.
HOT_LOOP void ResampleColumnLoops(const TBitmap& intermediate, const TContributors& down, int y, std::size_t left,
                                  float* sum, std::size_t count, std::uint8_t* out)
{
    std::fill_n(sum, count, 0.0f);
    for (std::size_t k = down.First[y]; k < down.First[y + 1]; ++k)
        AccumulateRow(intermediate.ScanLine(down.Index[k]) + left, down.Weight[k], sum, count);
    StoreRow(sum, out, count);
}

// The two compilations of each.
void ResampleGroupPlain(const std::uint8_t* const* in, std::size_t rowBytes, float* lanes, const TContributors& across,
                        std::uint8_t* const* out, int newWidth)
{
    ResampleGroupLoops(in, rowBytes, lanes, across, out, newWidth);
}

void ResampleColumnPlain(const TBitmap& intermediate, const TContributors& down, int y, std::size_t left,
                         float* sum, std::size_t count, std::uint8_t* out)
{
    ResampleColumnLoops(intermediate, down, y, left, sum, count, out);
}

#if LUMETTA_X86_VECTORS
AVX2_FUNCTIONS_BEGIN
void ResampleGroupAvx2(const std::uint8_t* const* in, std::size_t rowBytes, float* lanes, const TContributors& across,
                       std::uint8_t* const* out, int newWidth)
{
    ResampleGroupLoops(in, rowBytes, lanes, across, out, newWidth);
}

void ResampleColumnAvx2(const TBitmap& intermediate, const TContributors& down, int y, std::size_t left, float* sum,
                        std::size_t count, std::uint8_t* out)
{
    ResampleColumnLoops(intermediate, down, y, left, sum, count, out);
}
AVX2_FUNCTIONS_END
#endif

void ResampleGroup(const std::uint8_t* const* in, std::size_t rowBytes, float* lanes, const TContributors& across,
                   std::uint8_t* const* out, int newWidth)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() >= TVectorForm::Avx2)
        return ResampleGroupAvx2(in, rowBytes, lanes, across, out, newWidth);
#endif
    ResampleGroupPlain(in, rowBytes, lanes, across, out, newWidth);
}

void ResampleColumn(const TBitmap& intermediate, const TContributors& down, int y, std::size_t left, float* sum,
                    std::size_t count, std::uint8_t* out)
{
#if LUMETTA_X86_VECTORS
    if (VectorForm() >= TVectorForm::Avx2)
        return ResampleColumnAvx2(intermediate, down, y, left, sum, count, out);
#endif
    ResampleColumnPlain(intermediate, down, y, left, sum, count, out);
}

// The horizontal pass for one row (rows left over after the last full group
// of Lanes, and pictures of few rows).
void ResampleRow(const std::uint8_t* source, const TContributors& across, std::uint8_t* row, int newWidth)
{
    for (int x = 0; x < newWidth; ++x) {
        float blue = 0;
        float green = 0;
        float red = 0;
        for (std::size_t k = across.First[x]; k < across.First[x + 1]; ++k) {
            const float w = across.Weight[k];
            const std::uint8_t* pixel = source + 3 * static_cast<std::size_t>(across.Index[k]);
            blue += w * pixel[0];
            green += w * pixel[1];
            red += w * pixel[2];
        }
        row[3 * x] = ToByte(blue);
        row[3 * x + 1] = ToByte(green);
        row[3 * x + 2] = ToByte(red);
    }
}

void ResampleRows(const TBitmap& source, const TContributors& across, TBitmap& intermediate)
{
    const int height = source.Height();
    const int newWidth = intermediate.Width();
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(source.Width());
    // The interleaved rows take 32 bytes per byte of a row; a picture of fewer
    // than 64 rows, where that would be more than half the picture, goes row by row.
    const bool interleave = height >= 8 * Lanes;
    const int groups = (height + Lanes - 1) / Lanes;
    ParallelFor(groups, 1, [&](int begin, int end) {
        std::vector<float> lanes;
        for (int g = begin; g < end; ++g) {
            const int top = g * Lanes;
            const int bottom = std::min(top + Lanes, height);
            if (!interleave || bottom - top < Lanes) {
                for (int y = top; y < bottom; ++y)
                    ResampleRow(source.ScanLine(y), across, intermediate.ScanLine(y), newWidth);
                continue;
            }
            const std::uint8_t* in[Lanes];
            std::uint8_t* out[Lanes];
            for (int r = 0; r < Lanes; ++r) {
                in[r] = source.ScanLine(top + r);
                out[r] = intermediate.ScanLine(top + r);
            }
            lanes.resize(rowBytes * Lanes);
            ResampleGroup(in, rowBytes, lanes.data(), across, out, newWidth);
        }
    });
}

void ResampleColumns(const TBitmap& intermediate, const TContributors& down, TBitmap& result)
{
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(result.Width());
    ParallelFor(result.Height(), 4, [&](int begin, int end) {
        std::vector<float> sum(std::min(rowBytes, VerticalChunk));
        for (int y = begin; y < end; ++y) {
            for (std::size_t left = 0; left < rowBytes; left += VerticalChunk) {
                const std::size_t count = std::min(VerticalChunk, rowBytes - left);
                ResampleColumn(intermediate, down, y, left, sum.data(), count, result.ScanLine(y) + left);
            }
        }
    });
}

} // namespace

TBitmap ResampleLanczos3(const TBitmap& source, int newWidth, int newHeight)
{
    if (source.Empty())
        throw std::runtime_error("Source bitmap too small");
    if (newWidth < 1 || newHeight < 1)
        throw std::runtime_error("ResampleLanczos3: the new size " + std::to_string(newWidth) + " x "
                                 + std::to_string(newHeight) + " has no pixels.");
    // The pictures check their own size limits, before any table is built.
    TBitmap intermediate(newWidth, source.Height(), pf24bit, UninitialisedPixels);
    TBitmap result(newWidth, newHeight, pf24bit, UninitialisedPixels);

    TBitmap converted;
    const TBitmap* input = &In24Bits(source, converted);

    TContributors across;
    TContributors down;
    try {
        across = BuildContributors(source.Width(), newWidth);
        down = BuildContributors(source.Height(), newHeight);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("ResampleLanczos3: out of memory: the resampling tables from " + std::to_string(source.Width()) + " x "
                                 + std::to_string(source.Height()) + " to " + std::to_string(newWidth) + " x "
                                 + std::to_string(newHeight) + " do not fit.");
    }
    ResampleRows(*input, across, intermediate);
    ResampleColumns(intermediate, down, result);
    return result;
}
