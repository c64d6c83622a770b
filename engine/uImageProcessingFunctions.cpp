#include "uImageProcessingFunctions.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "uFilters.h"
#include "uParallel.h"
#include "uPixelKernels.h"

namespace {

using u8 = std::uint8_t;

bool IsTrueColor(const TBitmap& picture)
{
    return picture.PixelFormat() == pf24bit;
}

bool SameSize(const TBitmap& a, const TBitmap& b)
{
    return a.Width() == b.Width() && a.Height() == b.Height();
}

std::size_t PixelBytes(const TBitmap& picture)
{
    return 3 * std::size_t(picture.Width());
}

// Calls body(begin, end) for ranges of rows on the engine's threads. Every
// caller computes each row from that row alone, so the split never changes a
// byte. Ranges are large enough (about 16k pixels) to be worth a thread.
template <class Body>
void ForEachRowRange(const TBitmap& picture, Body&& body)
{
    const int minRows = std::max(1, 16384 / std::max(1, picture.Width()));
    ParallelFor(picture.Height(), minRows, body);
}

// ---------------------------------------------------------------- 3x3 filter

// A chain of 3x3 filter passes over one picture, all of them in one sweep:
// the interior rows are split into bands that run at once, and each band
// streams its rows through the passes, pass k taking row t of pass k - 1
// once rows t - 1, t and t + 1 of it exist. The outermost rows and columns
// keep their values in every pass, so each row of each pass is exactly what
// the passes one after another give.
//
// The last pass's rows go to a destination picture, which may be the source
// itself, or to a scratch row handed to a row hook that uses it up (when the
// result is needed only through it). The hook also sees the rows that go to
// a destination, so a sweep that only reads them can be done while they are
// in the cache. It runs on the band's thread, for the rows of a band in
// order, and for the top and bottom rows (which keep their values, so no band
// makes them) on the caller's thread after the bands; it may write source row
// t when it is given row t, which every band has read by then.
//
// A band writes only its own rows, and only with the last pass; the rows of
// the earlier passes live in three-row rings. It reads the P rows above and
// below it (P passes), which its neighbours may write, so those are saved
// before any band starts and the few rows of the earlier passes there are
// computed by both bands. One sweep instead of P reads and writes the picture
// once.
class TFilterPasses {
public:
    // hook(band, y, row): the last pass's row y, in destination or (without
    // one) in scratch memory; band is below Bands().
    using TRowHook = std::function<void(int band, int y, const u8* row)>;

    explicit TFilterPasses(TBitmap& picture)
        : TFilterPasses(picture, &picture)
    {
    }
    // source and destination (when given) have the same size.
    TFilterPasses(const TBitmap& source, TBitmap* destination)
        : m_source(source), m_destination(destination), m_rowBytes(PixelBytes(source))
    {
        if (source.Width() < 3 || source.Height() < 3)
            return;
        const int interior = source.Height() - 2;
        m_bands = std::clamp(interior / 8, 1, EngineThreadCount());
    }

    // At least 1: the bands the hook may be called for.
    int Bands() const { return std::max(1, m_bands); }

    void Apply(const TKernel& kernel, int passes) { Apply(std::vector<TKernel>(std::size_t(passes), kernel)); }

    // The kernels' passes in order.
    void Apply(const std::vector<TKernel>& kernels, const TRowHook& hook = {})
    {
        if (m_bands == 0 || kernels.empty()) {
            // Too small to filter (or no pass): every row is its source row.
            if (m_destination != &m_source || hook)
                ForEachRowRange(m_source, [&](int begin, int end) {
                    std::vector<u8> scratch(m_destination ? 0 : m_rowBytes);
                    for (int y = begin; y < end; ++y) {
                        u8* out = m_destination ? m_destination->ScanLine(y) : scratch.data();
                        if (out != m_source.ScanLine(y))
                            std::memcpy(out, m_source.ScanLine(y), m_rowBytes);
                        if (hook)
                            hook(0, y, out);
                    }
                });
            return;
        }
        std::vector<TFilterPlan> plans;
        for (const TKernel& kernel : kernels)
            plans.push_back(MakeFilterPlan(kernel));
        const int passes = static_cast<int>(plans.size());
        // Per band: the saved rows (P above, P below), the rings (three rows
        // of the input and of each pass before the last) and a scratch row.
        const std::size_t perBand = std::size_t(5 * passes + 1);
        std::vector<u8> buffers(std::size_t(m_bands) * perBand * m_rowBytes);
        for (int band = 0; band < m_bands; ++band) {
            u8* saved = buffers.data() + std::size_t(band) * perBand * m_rowBytes;
            for (int i = 0; i < passes; ++i) {
                const int above = BandBegin(band) - passes + i;
                const int below = BandBegin(band + 1) + i;
                if (above >= 0)
                    std::memcpy(saved + std::size_t(i) * m_rowBytes, m_source.ScanLine(above), m_rowBytes);
                if (below < m_source.Height())
                    std::memcpy(saved + std::size_t(passes + i) * m_rowBytes, m_source.ScanLine(below), m_rowBytes);
            }
        }
        ParallelFor(m_bands, 1, [&](int first, int last) {
            for (int band = first; band < last; ++band)
                FilterBand(plans, band, buffers.data() + std::size_t(band) * perBand * m_rowBytes, hook);
        });
        // The top and bottom rows, which no band makes: those of the source.
        for (const int y : {0, m_source.Height() - 1}) {
            u8* out = m_destination ? m_destination->ScanLine(y) : buffers.data();
            if (out != m_source.ScanLine(y))
                std::memcpy(out, m_source.ScanLine(y), m_rowBytes);
            if (hook)
                hook(0, y, out);
        }
    }

private:
    int BandBegin(int band) const
    {
        const int interior = m_source.Height() - 2;
        return 1 + static_cast<int>(static_cast<long long>(interior) * band / m_bands);
    }

    void FilterBand(const std::vector<TFilterPlan>& plans, int band, u8* buffers, const TRowHook& hook)
    {
        const int passes = static_cast<int>(plans.size());
        const int height = m_source.Height();
        const int width = m_source.Width();
        const int begin = BandBegin(band);
        const int end = BandBegin(band + 1);
        // Rows first .. last of pass k are needed: P - k more on each side
        // than the band, within the picture.
        const auto first = [&](int k) { return std::max(0, begin - (passes - k)); };
        const auto last = [&](int k) { return std::min(height - 1, end - 1 + (passes - k)); };
        // Row t of pass k (below the last pass): slot t % 3 of ring k.
        const auto ring = [&](int k, int t) {
            return buffers + (std::size_t(2 * passes) + 3 * std::size_t(k) + std::size_t(t % 3)) * m_rowBytes;
        };
        u8* const scratch = buffers + std::size_t(5 * passes) * m_rowBytes;
        // Row t of the picture as it was before any band started.
        const auto input = [&](int t) -> const u8* {
            if (t < begin)
                return buffers + std::size_t(t - (begin - passes)) * m_rowBytes;
            if (t >= end)
                return buffers + std::size_t(passes + t - end) * m_rowBytes;
            return m_source.ScanLine(t);
        };
        // next[k]: the next row of pass k to make; made[k]: the last one made.
        // Each step makes at most one row of each pass, so that no pass runs
        // more than one row ahead of the next one and three rows of each are
        // enough.
        std::vector<int> next(std::size_t(passes) + 1), made(std::size_t(passes) + 1);
        for (int k = 0; k <= passes; ++k) {
            next[std::size_t(k)] = first(k);
            made[std::size_t(k)] = first(k) - 1;
        }
        while (next[std::size_t(passes)] <= last(passes)) {
            int& y = next[0];
            if (y <= last(0)) {
                std::memcpy(ring(0, y), input(y), m_rowBytes);
                made[0] = y++;
            }
            for (int k = 1; k <= passes; ++k) {
                int& t = next[std::size_t(k)];
                const int ready = made[std::size_t(k - 1)];
                if (t > last(k) || (t == height - 1 ? t > ready : t + 1 > ready))
                    continue;
                u8* out = k < passes ? ring(k, t) : m_destination ? m_destination->ScanLine(t) : scratch;
                if (t == 0 || t == height - 1)
                    std::memcpy(out, ring(k - 1, t), m_rowBytes);
                else
                    ConvolveRow(plans[std::size_t(k - 1)], ring(k - 1, t - 1), ring(k - 1, t), ring(k - 1, t + 1), out,
                                width);
                if (k == passes && hook)
                    hook(band, t, out);
                made[std::size_t(k)] = t++;
            }
        }
    }

    const TBitmap& m_source;
    TBitmap* m_destination;
    std::size_t m_rowBytes;
    int m_bands = 0;
};

// ---------------------------------------------------------------- levels

// Counts the channel values of rows. Neighbouring pixels often share a value;
// counting each of four pixels in a row in a set of its own keeps their
// increments from waiting on each other. A set counts at most a quarter of a
// picture of 500 megapixels, far below 2^32.
class THistogramCounter {
public:
    void CountRow(const u8* row, std::size_t bytes)
    {
        std::size_t i = 0;
        for (; i + 12 <= bytes; i += 12) {
            PrefetchAhead(row + i);
            for (std::size_t p = 0; p < 4; ++p) {
                ++m_sets[p][0][row[i + 3 * p]];
                ++m_sets[p][1][row[i + 3 * p + 1]];
                ++m_sets[p][2][row[i + 3 * p + 2]];
            }
        }
        for (; i < bytes; i += 3) {
            ++m_sets[0][0][row[i]];
            ++m_sets[0][1][row[i + 1]];
            ++m_sets[0][2][row[i + 2]];
        }
    }

    void AddTo(THistogram& total) const
    {
        for (const auto& set : m_sets)
            for (int c = 0; c < 3; ++c)
                for (int v = 0; v < 256; ++v)
                    total[c][v] += set[c][v];
    }

private:
    std::array<std::array<std::array<std::uint32_t, 256>, 3>, 4> m_sets{};
};

THistogram CountHistogram(const TBitmap& picture)
{
    THistogram total{};
    std::mutex lock;
    ForEachRowRange(picture, [&](int begin, int end) {
        THistogramCounter counter;
        for (int y = begin; y < end; ++y)
            counter.CountRow(picture.ScanLine(y), PixelBytes(picture));
        std::lock_guard<std::mutex> guard(lock);
        counter.AddTo(total);
    });
    return total;
}

struct TLevelRange {
    int Low = 0;
    int High = 255;
};

// The first value from each end at which the running count becomes greater
// than cut (a strict comparison in double).
TLevelRange CutHistogram(const std::array<std::uint64_t, 256>& bins, double cut)
{
    TLevelRange range;
    std::uint64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += bins[i];
        if (static_cast<double>(running) > cut) {
            range.Low = i;
            break;
        }
    }
    running = 0;
    for (int i = 255; i >= 0; --i) {
        running += bins[i];
        if (static_cast<double>(running) > cut) {
            range.High = i;
            break;
        }
    }
    return range;
}

using TLevelsMap = TChannelMaps; // blue, green, red

// The levels map of a picture from its histogram: the histogram cut at each
// end, then each channel value mapped by LevelValue.
TLevelsMap MakeLevelsMap(const TBitmap& picture, const THistogram& histogram, int level, bool UseColorCorrection)
{
    const double total = static_cast<double>(std::int64_t(picture.Width()) * picture.Height());
    const double cut = total * LevelClipTable[level];
    std::array<TLevelRange, 3> ranges;
    for (int c = 0; c < 3; ++c)
        ranges[c] = CutHistogram(histogram[c], cut);
    if (!UseColorCorrection) {
        // One range for all channels, so that a colour cast is kept.
        TLevelRange common = ranges[2];
        for (const TLevelRange& range : ranges) {
            common.Low = std::min(common.Low, range.Low);
            common.High = std::max(common.High, range.High);
        }
        ranges.fill(common);
    }
    TLevelsMap map;
    for (int c = 0; c < 3; ++c) {
        const double scale = LevelScale(ranges[c].Low, ranges[c].High);
        for (int v = 0; v < 256; ++v)
            map[c][v] = LevelValue(v, scale, ranges[c].Low);
    }
    return map;
}

// Maps every channel value.
void MapChannels(TBitmap& picture, const TLevelsMap& map)
{
    ForEachRowRange(picture, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            MapRow(picture.ScanLine(y), PixelBytes(picture), map);
    });
}

void GrayPicture(TBitmap& picture, bool invert)
{
    ForEachRowRange(picture, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            GrayRow(picture.ScanLine(y), picture.Width(), invert);
    });
}

// One weight per pixel, spread over its three bytes.
const u8* SpreadWeights(const u8* weights, std::vector<u8>& spread)
{
    for (std::size_t x = 0, i = 0; i < spread.size(); ++x, i += 3)
        spread[i] = spread[i + 1] = spread[i + 2] = weights[x];
    return spread.data();
}

// The weights of an alpha picture's rows, one for each byte of a 24-bit row:
// an 8-bit weight serves all three channels of its pixel.
class TAlphaRows {
public:
    explicit TAlphaRows(const TBitmap& alpha)
        : m_alpha(alpha), m_spread(alpha.PixelFormat() == pf8bit ? PixelBytes(alpha) : 0)
    {
    }

    const u8* Weights(int y)
    {
        const u8* weights = m_alpha.ScanLine(y);
        if (m_spread.empty())
            return weights;
        return SpreadWeights(weights, m_spread);
    }

private:
    const TBitmap& m_alpha;
    std::vector<u8> m_spread;
};

// The noise step's weights, a row at a time as the merge needs them: the edge
// mask's row mapped by the mask's levels map (in place: each row is read
// once), turned grey and spread over the three bytes of its pixels. These are
// the bytes of mapping the whole mask, turning it grey and reading it as an
// 8-bit alpha picture, without memory for the grey picture or a sweep of its own.
class TMaskWeights {
public:
    TMaskWeights(TBitmap& mask, const TLevelsMap& map)
        : m_mask(mask), m_map(map), m_grey(std::size_t(mask.Width())), m_spread(PixelBytes(mask))
    {
    }

    const u8* Weights(int y)
    {
        u8* row = m_mask.ScanLine(y);
        MapRow(row, m_spread.size(), m_map);
        GrayToBytesRow(row, m_mask.Width(), m_grey.data());
        return SpreadWeights(m_grey.data(), m_spread);
    }

private:
    TBitmap& m_mask;
    const TLevelsMap& m_map;
    std::vector<u8> m_grey;
    std::vector<u8> m_spread;
};

void CheckLevel(int level, const char* message)
{
    if (level < 1 || level > 5)
        throw std::runtime_error(message);
}

} // namespace

// ---------------------------------------------------------------- primitives

TRGBTriple BlendPixel(TRGBTriple S, TRGBTriple D, TRGBTriple A, std::uint8_t mode)
{
    const auto channel = [mode](int s, int d, int a) { return MixChannel(BlendChannel(s, d, mode), d, a); };
    return {channel(S.Blue, D.Blue, A.Blue), channel(S.Green, D.Green, A.Green), channel(S.Red, D.Red, A.Red)};
}

void MergeBitmaps(const TBitmap& source, TBitmap& destination, int keep, std::uint8_t mode)
{
    if (!SameSize(source, destination))
        throw std::runtime_error("Merge Bitmaps: images are of different size.");
    if (!IsTrueColor(source) || !IsTrueColor(destination))
        throw std::runtime_error("Merge Bitmaps: source and/or destination images are not true-color.");
    const std::vector<u8> weights(PixelBytes(destination), MergeWeight(keep));
    ForEachRowRange(destination, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            BlendRow(source.ScanLine(y), destination.ScanLine(y), weights.data(), weights.size(), mode);
    });
}

void MergeBitmapsAlpha(const TBitmap& source, TBitmap& destination, const TBitmap& alpha, std::uint8_t mode)
{
    if (!SameSize(source, destination) || !SameSize(source, alpha))
        throw std::runtime_error("Merge Bitmaps: source, destination, and alpha channel images are of different size.");
    if (!IsTrueColor(source) || !IsTrueColor(destination))
        throw std::runtime_error("Merge Bitmaps: source and/or destination images are not true-color.");
    if (alpha.PixelFormat() != pf24bit && alpha.PixelFormat() != pf8bit)
        throw std::runtime_error("Merge Bitmaps: alpha channel must be either 24bit or 8bit.");
    ForEachRowRange(destination, [&](int begin, int end) {
        TAlphaRows rows(alpha);
        for (int y = begin; y < end; ++y)
            BlendRow(source.ScanLine(y), destination.ScanLine(y), rows.Weights(y), PixelBytes(destination), mode);
    });
}

TRGBTriple ConvolvePixel(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                         const TKernel& kernel)
{
    const double divisor = KernelDivisor(kernel);
    TRGBTriple result;
    result.Blue = ConvolveChannel(kernel, divisor, above, row, below);
    result.Green = ConvolveChannel(kernel, divisor, above + 1, row + 1, below + 1);
    result.Red = ConvolveChannel(kernel, divisor, above + 2, row + 2, below + 2);
    return result;
}

void ApplyFilter(TBitmap& picture, const TKernel& kernel)
{
    if (!IsTrueColor(picture))
        throw std::runtime_error("Apply Filter: the image is not true-color.");
    TFilterPasses(picture).Apply(kernel, 1);
}

void PixelProcessing(TBitmap& picture, int mode)
{
    if (!IsTrueColor(picture))
        throw std::runtime_error("PixelProcessing: the image is not true-color.");
    if (mode == Grayscale) {
        GrayPicture(picture, false);
    } else if (mode == Invert) {
        ForEachRowRange(picture, [&](int begin, int end) {
            for (int y = begin; y < end; ++y)
                InvertRow(picture.ScanLine(y), PixelBytes(picture));
        });
    }
}

void Blur(TBitmap& picture, int n)
{
    CheckLevel(n, "Blur: blur filter index out of bounds.");
    if (!IsTrueColor(picture))
        throw std::runtime_error("Apply Filter: the image is not true-color.");
    TFilterPasses(picture).Apply(BlurKernels[n], n);
}

// ---------------------------------------------------------------- tone and colour

void AdjustLevels(TBitmap& picture, int level, bool UseColorCorrection)
{
    AdjustLevels(picture, level, UseColorCorrection, std::nullopt);
}

void AdjustLevels(TBitmap& picture, int level, bool UseColorCorrection, const std::optional<THistogram>& counted)
{
    CheckLevel(level, "AdjustLevels: level value out of bounds.");
    // Read as 24-bit, a picture of any other format would be read and written
    // past its rows.
    if (!IsTrueColor(picture))
        throw std::runtime_error("AdjustLevels: the image is not true-color.");
    MapChannels(picture, MakeLevelsMap(picture, counted ? *counted : CountHistogram(picture), level, UseColorCorrection));
}

std::optional<THistogram> LoadFromBmpCounting(std::span<const std::uint8_t> bmp, TBitmap& picture)
{
    TBitmap loaded;
    std::vector<THistogramCounter> counters(2);
    loaded.LoadFromBmp(bmp, [&](int part, const u8* row, std::size_t bytes) {
        counters[std::size_t(part)].CountRow(row, bytes);
    });
    std::optional<THistogram> histogram;
    if (loaded.PixelFormat() == pf24bit) {
        histogram.emplace();
        for (const THistogramCounter& counter : counters)
            counter.AddTo(*histogram);
    }
    picture = std::move(loaded);
    return histogram;
}

void SaturateColors(TBitmap& picture, int level)
{
    CheckLevel(level, "SaturateColors: level value out of bounds.");
    if (!IsTrueColor(picture))
        throw std::runtime_error("PixelProcessing: the image is not true-color.");
    std::array<u8, 256> saturation;
    for (int s = 0; s < 256; ++s)
        saturation[s] = SaturationValue(s, SaturationTable[level]);
    ForEachRowRange(picture, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            SaturateRow(picture.ScanLine(y), picture.Width(), saturation);
    });
}

void RevealShadows(TBitmap& picture, int level)
{
    CheckLevel(level, "RevealShadows: level value out of bounds.");
    if (!IsTrueColor(picture))
        throw std::runtime_error("PixelProcessing: the image is not true-color.");
    // The blurred, inverted brightness: light where the picture is dark.
    TBitmap shade = picture;
    GrayPicture(shade, true);
    TFilterPasses(shade).Apply(BlurKernels[5], 5);
    MergeBitmaps(shade, picture, ShadowsTable[level], bmHardLight);
}

// ---------------------------------------------------------------- noise and sharpening

void ReduceNoise(TBitmap& picture, int level)
{
    // The checks of the first filter pass and of the blur, made before any work.
    if (!IsTrueColor(picture))
        throw std::runtime_error("Apply Filter: the image is not true-color.");
    CheckLevel(level, "Blur: blur filter index out of bounds.");
    // The edge mask: white along edges (keep the picture), black in flat
    // regions (take the blurred copy), made from the picture into memory of
    // its own (a block of the picture's size that was just freed, a host's
    // copy of the picture, is taken again), its histogram counted as its rows come.
    TBitmap mask(picture.Width(), picture.Height(), pf24bit, UninitialisedPixels);
    TFilterPasses edges(picture, &mask);
    std::vector<THistogramCounter> counters(std::size_t(edges.Bands()));
    edges.Apply({EdgeKernel, BlurKernels[5], BlurKernels[5], BlurKernels[5], BlurKernels[5], BlurKernels[5]},
                [&](int band, int, const u8* row) { counters[std::size_t(band)].CountRow(row, PixelBytes(mask)); });
    THistogram histogram{};
    for (const THistogramCounter& counter : counters)
        counter.AddTo(histogram);
    // AdjustLevels(mask, 3, true), then greyscale: the three channels of the
    // grey mask are equal, so one weight per pixel keeps it. Each row is made
    // when the merge comes to it.
    const TLevelsMap maskMap = MakeLevelsMap(mask, histogram, 3, true);
    // The blurred picture is merged into the picture row by row as the last
    // pass makes it, so it never needs memory of its own.
    TFilterPasses blur(picture, nullptr);
    std::vector<TMaskWeights> weights(std::size_t(blur.Bands()), TMaskWeights(mask, maskMap));
    blur.Apply(std::vector<TKernel>(std::size_t(level), BlurKernels[level]), [&](int band, int y, const u8* row) {
        BlendRow(row, picture.ScanLine(y), weights[std::size_t(band)].Weights(y), PixelBytes(picture), bmReplace);
    });
}

void Sharpen(TBitmap& picture, int level)
{
    CheckLevel(level, "Sharpen: blur filter index out of bounds.");
    ApplyFilter(picture, SharpenKernels[level]);
}
