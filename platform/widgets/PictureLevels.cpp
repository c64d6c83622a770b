#include "PictureLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

namespace {

// Rows [from, to) of the result, from a source whose pixels are read by Pixel
// (x, y) -> {b, g, r}.
template <class Source>
void HalveRows(const Source& source, QImage& result, int from, int to)
{
    const int width = result.width();
    for (int y = from; y < to; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            unsigned sum[3] = {2, 2, 2}; // rounds the mean of four halves up
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = source(std::min(2 * x + dx, source.width - 1),
                                                   std::min(2 * y + dy, source.height - 1));
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            out[x] = 0xFF000000u | ((sum[2] >> 2) << 16) | ((sum[1] >> 2) << 8) | (sum[0] >> 2);
        }
    }
}

// Halves on both cores: a large picture's first halving is the one a user
// waits for when it is first shown small.
template <class Source>
QImage Halve(const Source& source)
{
    QImage result(std::max(1, source.width / 2), std::max(1, source.height / 2), QImage::Format_RGB32);
    const int rows = result.height();
    if (std::int64_t(rows) * result.width() < 1'000'000) {
        HalveRows(source, result, 0, rows);
        return result;
    }
    std::thread other([&] { HalveRows(source, result, rows / 2, rows); });
    HalveRows(source, result, 0, rows / 2);
    other.join();
    return result;
}

struct TBitmapSource {
    const TBitmap& bitmap;
    int width = bitmap.Width();
    int height = bitmap.Height();
    const std::uint8_t* operator()(int x, int y) const { return bitmap.ScanLine(y) + 3 * x; }
};

struct TImageSource {
    const QImage& image;
    int width = image.width();
    int height = image.height();
    // 32-bit pixels in memory order blue, green, red, alpha (little-endian).
    const std::uint8_t* operator()(int x, int y) const { return image.constScanLine(y) + 4 * x; }
};

} // namespace

QImage HalvePicture(const TBitmap& picture)
{
    return Halve(TBitmapSource{picture});
}

QImage HalveImage(const QImage& image)
{
    return Halve(TImageSource{image});
}

void TPictureLevels::Reset(const TBitmap* picture)
{
    m_picture = picture;
    m_halved.clear();
}

int TPictureLevels::LevelFor(double scale) const
{
    // At exactly 50 % the halved copy is drawn pixel for pixel.
    if (Empty() || !(scale <= 0.5))
        return 0;
    int level = static_cast<int>(std::floor(std::log2(1.0 / scale)));
    // No level smaller than a few pixels: halving stops at 1 x 1.
    const int smallest = std::max(1, static_cast<int>(std::log2(std::max(m_picture->Width(), m_picture->Height()))));
    return std::clamp(level, 0, smallest);
}

QImage TPictureLevels::Part(int left, int top, int right, int bottom) const
{
    if (Empty() || right <= left || bottom <= top)
        return {};
    // A view of the bitmap's own rows: Qt converts only this part to draw it.
    return QImage(m_picture->ScanLine(top) + 3 * std::size_t(left), right - left, bottom - top,
                  static_cast<qsizetype>(m_picture->RowStride()), QImage::Format_BGR888);
}

const QImage& TPictureLevels::Level(int level)
{
    while (int(m_halved.size()) < level)
        m_halved.push_back(m_halved.empty() ? HalvePicture(*m_picture) : HalveImage(m_halved.back()));
    return m_halved[level - 1];
}
