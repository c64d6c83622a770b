#include "PictureLevels.h"

#include "LargeBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace {

// Rows [from, to) of a reduced picture whose row y starts at out + y * outStride.
// Sum holds a column's sum over one block's rows (2^level of them), Total a
// block's sum (4^level pixels).
template <class Sum, class Total>
void ReduceRows(const TBitmap& picture, int level, std::uint8_t* out, std::size_t outStride, int outWidth, int from,
                int to)
{
    const int n = 1 << level;
    const int width = picture.Width(), height = picture.Height();
    const std::size_t rowBytes = 3 * std::size_t(width);
    // Only a picture narrower or lower than a block has a block that is not
    // whole; then its one block is the whole picture across or down.
    const int columns = std::min(n, width), rows = std::min(n, height);
    std::vector<Sum> sums(rowBytes);
    for (int y = from; y < to; ++y) {
        // Down the block's rows first: one straight pass over each row, which
        // the compiler vectorises; then across, n columns per pixel.
        const std::uint8_t* first = picture.ScanLine(y * n);
        std::copy(first, first + rowBytes, sums.begin());
        for (int dy = 1; dy < rows; ++dy) {
            const std::uint8_t* row = picture.ScanLine(y * n + dy);
            for (std::size_t i = 0; i < rowBytes; ++i)
                sums[i] = static_cast<Sum>(sums[i] + row[i]);
        }
        const Total count = Total(rows) * Total(columns);
        const int shift = 2 * level;
        const bool whole = count == Total(1) << shift;
        auto* pixels = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * outStride);
        for (int x = 0; x < outWidth; ++x) {
            // Halves round up.
            Total b = count / 2, g = count / 2, r = count / 2;
            for (const Sum* p = &sums[3 * std::size_t(x) * n], *end = p + 3 * columns; p != end; p += 3) {
                b += p[0];
                g += p[1];
                r += p[2];
            }
            if (whole) {
                b >>= shift;
                g >>= shift;
                r >>= shift;
            } else {
                b /= count;
                g /= count;
                r /= count;
            }
            pixels[x] = 0xFF000000u | std::uint32_t(r << 16 | g << 8 | b);
        }
    }
}

void ReduceRows(const TBitmap& picture, int level, std::uint8_t* out, std::size_t outStride, int outWidth, int from,
                int to)
{
    // A column of up to 256 bytes fits 16 bits, twice as many per vector
    // step than 32 bits; a side of 512 and more takes 64.
    if (level <= 8)
        ReduceRows<std::uint16_t, std::uint32_t>(picture, level, out, outStride, outWidth, from, to);
    else
        ReduceRows<std::uint64_t, std::uint64_t>(picture, level, out, outStride, outWidth, from, to);
}

} // namespace

QImage ReducePicture(const TBitmap& picture, int level)
{
    const int width = std::max(1, picture.Width() >> level), rows = std::max(1, picture.Height() >> level);
    // A level of tens of megabytes is filled at once: its pages come as the
    // pictures' do (LargeBuffers.h), not one by one as the rows are written.
    const std::size_t stride = 4 * std::size_t(width);
    void* block = nullptr;
    try {
        block = AllocateLarge(stride * std::size_t(rows));
    } catch (const std::bad_alloc&) {
        return {};
    }
    QImage result(
        static_cast<uchar*>(block), width, rows, static_cast<qsizetype>(stride), QImage::Format_RGB32,
        [](void* pixels) { FreeLarge(pixels); }, block);
    // The rows are addressed here, once: QImage::scanLine may detach, which
    // is no call for two threads at once.
    std::uint8_t* out = result.bits();
    // Halves on both cores: a large picture's reduction is what a user waits
    // for when it is first shown small.
    if (std::int64_t(picture.Width()) * picture.Height() < 1'000'000 || rows < 2) {
        ReduceRows(picture, level, out, stride, width, 0, rows);
        return result;
    }
    std::thread other([&] { ReduceRows(picture, level, out, stride, width, rows / 2, rows); });
    ReduceRows(picture, level, out, stride, width, 0, rows / 2);
    other.join();
    return result;
}

void TPictureLevels::Reset(const TBitmap* picture)
{
    m_picture = picture;
    m_reduced.clear();
}

int TPictureLevels::LevelFor(double scale) const
{
    // At exactly 50 % the halved copy is drawn pixel for pixel.
    if (Empty() || !(scale <= 0.5))
        return 0;
    int level = static_cast<int>(std::floor(std::log2(1.0 / scale)));
    // No level smaller than a few pixels: a level is at least 1 x 1.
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
    if (int(m_reduced.size()) < level)
        m_reduced.resize(level);
    QImage& copy = m_reduced[level - 1];
    if (copy.isNull())
        copy = ReducePicture(*m_picture, level);
    return copy;
}
