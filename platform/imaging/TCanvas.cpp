#include "TCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "FontRenderer.h"

namespace {

// A span of pixels in 64 bits, so that pens and positions far outside the
// picture cannot overflow before they are clipped.
struct TSpan {
    long long Begin = 0;
    long long End = 0;
};

// The part of a inside (left, top, right, bottom); empty when they miss.
TRect Intersect(const TRect& a, long long left, long long top, long long right, long long bottom)
{
    const long long l = std::max<long long>(a.Left, left);
    const long long t = std::max<long long>(a.Top, top);
    const long long r = std::min<long long>(a.Right, right);
    const long long b = std::min<long long>(a.Bottom, bottom);
    if (r <= l || b <= t)
        return {};
    // Inside a, so every value fits an int.
    return {static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)};
}

// Blue, green, red (and an opaque alpha) of a colour; the high byte is ignored.
void ColorBytes(TColor color, std::uint8_t* out, int bytesPerPixel)
{
    out[0] = GetBValue(color);
    out[1] = GetGValue(color);
    out[2] = GetRValue(color);
    if (bytesPerPixel == 4)
        out[3] = 255;
}

// One axis of a bilinear stretch: source pixel, its right (or lower)
// neighbour, and the neighbour's weight in 1/256.
struct TTap {
    int First = 0;
    int Second = 0;
    int Weight = 0;
};

// Target pixel i of n maps onto source position (i + 1/2) x sourceSize / n - 1/2,
// truncated to 1/256 and clamped to the source's first and last pixel.
std::vector<TTap> BilinearTaps(long long firstIndex, int count, long long targetSize, int sourceSize)
{
    std::vector<TTap> taps(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const long long i = firstIndex + k;
        const long long numerator = (2 * i + 1) * sourceSize - targetSize;
        long long position = numerator <= 0 ? 0 : numerator * 256 / (2 * targetSize);
        TTap& tap = taps[std::size_t(k)];
        if (position >= (long long)(sourceSize - 1) * 256) {
            tap = {sourceSize - 1, sourceSize - 1, 0};
        } else {
            tap.First = static_cast<int>(position >> 8);
            tap.Second = tap.First + 1;
            tap.Weight = static_cast<int>(position & 255);
        }
    }
    return taps;
}

// value / 65536 rounded to the nearest integer, halves to the even one: the
// added 0x8000 carries into the quotient unless the rest is below a half, or
// exactly a half and the quotient even.
std::uint8_t RoundShift16(std::uint32_t value)
{
    return static_cast<std::uint8_t>((value + 0x7FFF + ((value >> 16) & 1)) >> 16);
}

struct TStretch {
    const TBitmap& Source;
    TBitmap& Target;
    const TRect& Area;
    const std::vector<TTap>& Columns; // one per target column of Area
    const std::vector<TTap>& Rows;    // one per target row of Area
    int FirstColumn;                  // source columns the taps use
    int LastColumn;
};

// Target rows [begin, end) of Area. Separable: the two source rows are
// blended first (exactly, in 16 bits), then two columns of that blend, which
// gives the same sum as the four taps at once and rounds it once.
template <int SourceBpp, int TargetBpp>
void StretchRows(const TStretch& s, int begin, int end)
{
    constexpr int Channels = SourceBpp < TargetBpp ? SourceBpp : TargetBpp;
    const int sourceColumns = s.LastColumn - s.FirstColumn + 1;
    const int width = s.Area.Right - s.Area.Left;
    std::vector<std::uint16_t> blend(std::size_t(sourceColumns) * Channels);
    const TTap* blended = nullptr; // the rows and weight blend holds
    for (int k = begin; k < end; ++k) {
        const TTap& ty = s.Rows[std::size_t(k)];
        if (!blended || blended->First != ty.First || blended->Second != ty.Second || blended->Weight != ty.Weight) {
            const std::uint8_t* upper = s.Source.ScanLine(ty.First) + std::size_t(s.FirstColumn) * SourceBpp;
            const std::uint8_t* lower = s.Source.ScanLine(ty.Second) + std::size_t(s.FirstColumn) * SourceBpp;
            const auto wy = static_cast<std::uint16_t>(ty.Weight);
            const auto wy0 = static_cast<std::uint16_t>(256 - ty.Weight);
            for (int j = 0; j < sourceColumns; ++j)
                for (int ch = 0; ch < Channels; ++ch)
                    blend[std::size_t(j) * Channels + ch] = static_cast<std::uint16_t>(
                        upper[j * SourceBpp + ch] * wy0 + lower[j * SourceBpp + ch] * wy);
            blended = &ty;
        }
        std::uint8_t* out = s.Target.ScanLine(s.Area.Top + k) + std::size_t(s.Area.Left) * TargetBpp;
        for (int i = 0; i < width; ++i, out += TargetBpp) {
            const TTap& tx = s.Columns[std::size_t(i)];
            const std::uint16_t* left = blend.data() + std::size_t(tx.First - s.FirstColumn) * Channels;
            const std::uint16_t* right = blend.data() + std::size_t(tx.Second - s.FirstColumn) * Channels;
            const auto wx = std::uint32_t(tx.Weight);
            const auto wx0 = std::uint32_t(256 - tx.Weight);
            for (int ch = 0; ch < Channels; ++ch)
                out[ch] = RoundShift16(left[ch] * wx0 + right[ch] * wx);
            if constexpr (Channels < TargetBpp)
                out[3] = 255;
        }
    }
}

} // namespace

TCanvas::TCanvas(TBitmap& bitmap) : m_bitmap(bitmap), m_bytesPerPixel(0)
{
    if (bitmap.PixelFormat() == pf24bit)
        m_bytesPerPixel = 3;
    else if (bitmap.PixelFormat() == pf32bit)
        m_bytesPerPixel = 4;
    else
        throw std::runtime_error("TCanvas: drawing needs a 24-bit or 32-bit picture.");
    ResetClipRect();
}

TCanvas::~TCanvas() = default;

void TCanvas::SetClipRect(const TRect& rect)
{
    m_clip = Intersect({0, 0, m_bitmap.Width(), m_bitmap.Height()}, rect.Left, rect.Top, rect.Right, rect.Bottom);
}

void TCanvas::ResetClipRect()
{
    m_clip = {0, 0, m_bitmap.Width(), m_bitmap.Height()};
}

void TCanvas::FillClipped(long long left, long long top, long long right, long long bottom, TColor color)
{
    const TRect area = Intersect(m_clip, left, top, right, bottom);
    if (area.IsEmpty())
        return;
    const int bpp = m_bytesPerPixel;
    std::uint8_t pixel[4];
    ColorBytes(color, pixel, bpp);
    const std::size_t bytes = std::size_t(area.Right - area.Left) * bpp;
    std::vector<std::uint8_t> row(bytes);
    for (std::size_t i = 0; i < bytes; i += bpp)
        std::memcpy(row.data() + i, pixel, bpp);
    for (int y = area.Top; y < area.Bottom; ++y)
        std::memcpy(m_bitmap.ScanLine(y) + std::size_t(area.Left) * bpp, row.data(), bytes);
}

void TCanvas::FillRect(const TRect& rect)
{
    FillClipped(rect.Left, rect.Top, rect.Right, rect.Bottom, Brush.Color);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    FillClipped(left, top, right, bottom, Brush.Color);
    const long long width = std::max(1, Pen.Width);
    // The band of pen pixels along the line at c.
    auto band = [width](long long c) { return TSpan{c - width / 2, c - width / 2 + width}; };
    const TSpan l = band(left), r = band((long long)right - 1), t = band(top), b = band((long long)bottom - 1);
    FillClipped(l.Begin, t.Begin, r.End, t.End, Pen.Color); // top
    FillClipped(l.Begin, b.Begin, r.End, b.End, Pen.Color); // bottom
    FillClipped(l.Begin, t.Begin, l.End, b.End, Pen.Color); // left
    FillClipped(r.Begin, t.Begin, r.End, b.End, Pen.Color); // right
}

void TCanvas::Draw(int x, int y, const TBitmap& picture)
{
    if (picture.PixelFormat() != m_bitmap.PixelFormat())
        throw std::runtime_error("TCanvas: Draw needs a picture of the canvas's pixel format.");
    const TRect area = Intersect(m_clip, x, y, (long long)x + picture.Width(), (long long)y + picture.Height());
    if (area.IsEmpty())
        return;
    const int bpp = m_bytesPerPixel;
    const std::size_t bytes = std::size_t(area.Right - area.Left) * bpp;
    for (int row = area.Top; row < area.Bottom; ++row)
        std::memcpy(m_bitmap.ScanLine(row) + std::size_t(area.Left) * bpp,
                    picture.ScanLine(row - y) + std::size_t(area.Left - x) * bpp, bytes);
}

void TCanvas::StretchDraw(const TRect& rect, const TBitmap& picture, const TRowRunner& runRows)
{
    const TPixelFormat format = picture.PixelFormat();
    if (format != pf24bit && format != pf32bit)
        throw std::runtime_error("TCanvas: StretchDraw needs a 24-bit or 32-bit picture.");
    if (rect.IsEmpty() || picture.Empty())
        return;
    const TRect area = Intersect(m_clip, rect.Left, rect.Top, rect.Right, rect.Bottom);
    if (area.IsEmpty())
        return;
    const int width = area.Right - area.Left;
    const int height = area.Bottom - area.Top;
    const std::vector<TTap> columns = BilinearTaps((long long)area.Left - rect.Left, width,
                                                   (long long)rect.Right - rect.Left, picture.Width());
    const std::vector<TTap> rows = BilinearTaps((long long)area.Top - rect.Top, height,
                                                (long long)rect.Bottom - rect.Top, picture.Height());
    const int firstColumn = columns.front().First; // the taps never go back
    const int lastColumn = columns.back().Second;
    const bool source32 = format == pf32bit;
    const bool target32 = m_bytesPerPixel == 4;
    TBitmap& target = m_bitmap;
    const std::function<void(int, int)> body = [&](int begin, int end) {
        const TStretch stretch{picture, target, area, columns, rows, firstColumn, lastColumn};
        if (source32 && target32)
            StretchRows<4, 4>(stretch, begin, end);
        else if (source32)
            StretchRows<4, 3>(stretch, begin, end);
        else if (target32)
            StretchRows<3, 4>(stretch, begin, end);
        else
            StretchRows<3, 3>(stretch, begin, end);
    };
    if (runRows)
        runRows(height, body);
    else
        body(0, height);
}

const TFontRenderer& TCanvas::Renderer()
{
    if (!m_renderer || !m_renderer->Draws(Font, PixelsPerInch))
        m_renderer = std::make_unique<TFontRenderer>(Font, PixelsPerInch);
    return *m_renderer;
}

TSize TCanvas::TextExtent(const std::string& text)
{
    const TFontRenderer& renderer = Renderer();
    const double advance = double(renderer.Advance(text)) / 65536.0;
    return {static_cast<int>(std::nearbyint(advance)), renderer.Ascent() + renderer.Descent()};
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    const TFontRenderer& renderer = Renderer();
    const int bpp = m_bytesPerPixel;
    std::uint8_t color[4];
    ColorBytes(Font.Color, color, bpp);
    const TRect clip = m_clip;
    const std::int64_t baseline = std::int64_t(y) + renderer.Ascent();

    renderer.Render(text, x, baseline, [&](const TGlyphCoverage& glyph) {
        const TRect area = Intersect(clip, glyph.Left, glyph.Top, glyph.Left + glyph.Width, glyph.Top + glyph.Height);
        for (int row = area.Top; row < area.Bottom; ++row) {
            const std::uint8_t* coverage
                = glyph.Pixels + std::size_t(row - glyph.Top) * std::size_t(glyph.Pitch) + (area.Left - glyph.Left);
            std::uint8_t* out = m_bitmap.ScanLine(row) + std::size_t(area.Left) * bpp;
            for (int col = area.Left; col < area.Right; ++col, ++coverage, out += bpp) {
                const unsigned c = *coverage;
                if (c == 0)
                    continue;
                // dst + (colour - dst) x c / 255, rounded to nearest (a half
                // cannot occur with the odd divisor).
                for (int ch = 0; ch < 3; ++ch)
                    out[ch] = static_cast<std::uint8_t>((out[ch] * (255 - c) + color[ch] * c + 127) / 255);
            }
        }
    });

    const bool underline = Font.Style.Contains(fsUnderline);
    const bool strikeOut = Font.Style.Contains(fsStrikeOut);
    if (underline || strikeOut) {
        const auto length = static_cast<long long>(std::nearbyint(double(renderer.Advance(text)) / 65536.0));
        for (const auto& [wanted, line] : {std::pair{underline, renderer.Underline()},
                                           std::pair{strikeOut, renderer.StrikeOut()}}) {
            if (wanted)
                FillClipped(x, baseline + line.Offset, (long long)x + length,
                            baseline + line.Offset + line.Thickness, Font.Color);
        }
    }
}
