/*
 * Holds an in-memory picture whose rows are laid out as in a BMP file, padded to 4 bytes. It also
 * keeps a process-wide limit on picture size, in pixels. Allocate is the one place that checks
 * sizes and sets m_stride and m_pixels; the constructors, SetSize and SetPixelFormat all go
 * through it and then set the palette. Copying builds a full duplicate and then moves it in, so a
 * failed allocation leaves the target as it was. Pixel and SetPixelFormat decode the same bit
 * layouts, and SetPixelFormat fills a fresh picture row by row before moving it into this one.
 */
#include "TBitmap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "FileUtils.h"

// pf15bit is stored in a 16-bit word, so it counts as 16; a value outside the enum falls back to
// 24.
int BitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    }
    return 24;
}

// Rounds the row's bits up to whole 32-bit words. For example, width 5 at 24 bits gives 120 bits,
// (120 + 31) / 32 = 4 words, so 16 bytes; width 0 gives 0.
std::size_t BmpRowStride(int width, int bitsPerPixel)
{
    return ((std::size_t(width) * std::size_t(bitsPerPixel) + 31) / 32) * 4;
}

namespace {

// Only indexed formats have a colour table; the true-colour formats get an empty palette.
std::size_t PaletteSize(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 2;
    case pf4bit: return 16;
    case pf8bit: return 256;
    default: return 0;
    }
}

// The default palette of a new indexed picture: a grey ramp, so index 0 is black.
std::vector<TRGBQuad> GreyPalette(std::size_t entries)
{
    std::vector<TRGBQuad> palette(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        // Spreads 0..255 evenly over the entries: with 16 entries, index 1 is 17 and index 15 is
        // 255. A single entry is 0, which avoids dividing by zero.
        const auto v = static_cast<std::uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
        palette[i] = {v, v, v, 0};
    }
    return palette;
}

// Repeats the top bits into the freed low bits so full scale stays full: Expand5(31) = 248 | 7 =
// 255, and Expand6(63) = 252 | 3 = 255.
std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t Expand6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

} // namespace

// from_chars takes no leading spaces or sign, and the end test rejects trailing text such as
// "12MB"; zero, negatives and values above MaxPicturePixels give nothing.
std::optional<std::int64_t> ParseMaxPixels(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1
        || value > MaxPicturePixels)
        return std::nullopt;
    return value;
}

namespace {

std::atomic<std::int64_t>& MaxPixelsSetting()
{
    // A function-local static is initialised once, even across threads, so the environment is read
    // only on the first call; text that does not parse falls back to MaxPicturePixels.
    static std::atomic<std::int64_t> limit{[] {
        const char* text = std::getenv("LUMETTA_MAX_PIXELS");
        return text ? ParseMaxPixels(text).value_or(MaxPicturePixels) : MaxPicturePixels;
    }()};
    return limit;
}

} // namespace

std::int64_t PictureMaxPixels()
{
    return MaxPixelsSetting().load();
}

void SetPictureMaxPixels(std::int64_t pixels)
{
    // Out-of-range values are clamped rather than rejected: 0 or a negative becomes 1.
    MaxPixelsSetting() = std::clamp<std::int64_t>(pixels, 1, MaxPicturePixels);
}

std::string PixelsText(std::int64_t limit)
{
    // 500000000 gives "500 megapixels" and 2500000 gives "2500000 pixels".
    if (limit % 1'000'000 == 0)
        return std::to_string(limit / 1'000'000) + " megapixels";
    return std::to_string(limit) + " pixels";
}

std::string PictureMaxPixelsText()
{
    return PixelsText(PictureMaxPixels());
}

TBitmap::TBitmap(int width, int height, TPixelFormat format)
{
    Allocate(width, height, format);
    m_palette = GreyPalette(PaletteSize(format));
}

TBitmap::TBitmap(int width, int height, TPixelFormat format, TUninitialisedPixels)
{
    Allocate(width, height, format, false);
    m_palette = GreyPalette(PaletteSize(format));
}

TBitmap::TBitmap(const TBitmap& other)
    : m_width(other.m_width), m_height(other.m_height), m_format(other.m_format),
      m_stride(other.m_stride), m_palette(other.m_palette)
{
    // The stride is copied, so the byte count matches the source and memcpy takes the padding too;
    // an empty source leaves m_pixels null.
    const std::size_t bytes = m_stride * std::size_t(m_height);
    if (bytes > 0) {
        try {
            m_pixels.reset(static_cast<std::uint8_t*>(AllocateLarge(bytes)));
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("Out of memory: a copy of a " + std::to_string(m_width) + " x "
                                     + std::to_string(m_height) + " picture does not fit.");
        }
        std::memcpy(m_pixels.get(), other.m_pixels.get(), bytes);
    }
}

TBitmap& TBitmap::operator=(const TBitmap& other)
{
    if (this != &other) {
        // Copy first and then move: if the copy throws, *this is untouched.
        TBitmap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_format(other.m_format),
      m_stride(other.m_stride), m_pixels(std::move(other.m_pixels)), m_palette(std::move(other.m_palette))
{
    // The moved-from picture is left empty (0 x 0, stride 0), and its format is kept.
    other.m_width = other.m_height = 0;
    other.m_stride = 0;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this != &other) {
        m_width = other.m_width;
        m_height = other.m_height;
        m_format = other.m_format;
        m_stride = other.m_stride;
        m_pixels = std::move(other.m_pixels);
        m_palette = std::move(other.m_palette);
        other.m_width = other.m_height = 0;
        other.m_stride = 0;
    }
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::TPixelsDeleter::operator()(std::uint8_t* pixels) const noexcept
{
    FreeLarge(pixels);
}

void TBitmap::Allocate(int width, int height, TPixelFormat format, bool zeroPixels)
{
    // Everything is checked before allocating; the 64-bit product keeps width x height from
    // overflowing int.
    if (width < 0 || height < 0)
        throw std::runtime_error("Invalid picture size " + std::to_string(width) + " x " + std::to_string(height) + ".");
    if (std::int64_t(width) * std::int64_t(height) > MaxPicturePixels)
        throw std::runtime_error("Picture too large: " + std::to_string(width) + " x " + std::to_string(height)
                                 + " pixels is more than 500 megapixels.");
    const std::size_t stride = BmpRowStride(width, BitsPerPixel(format));
    const std::size_t bytes = stride * std::size_t(height);
    // Built in a local variable and moved into the members only at the end, so a throw leaves the
    // picture as it was.
    std::unique_ptr<std::uint8_t[], TPixelsDeleter> pixels;
    if (bytes > 0) {
        try {
            // Zeroing a big picture costs a pass over it; a decoder that
            // writes every pixel does not need it.
            pixels.reset(static_cast<std::uint8_t*>(AllocateLarge(bytes)));
            if (zeroPixels)
                std::memset(pixels.get(), 0, bytes);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("Out of memory: a " + std::to_string(width) + " x " + std::to_string(height)
                                     + " picture does not fit.");
        }
        if (!zeroPixels) {
            // The padding is zeroed even when the pixels are not. For example, width 5 at 24 bits
            // has 15 pixel bytes in a 16-byte stride, so one byte per row is zeroed.
            const std::size_t rowBytes = (std::size_t(width) * std::size_t(BitsPerPixel(format)) + 7) / 8;
            if (rowBytes < stride)
                for (int y = 0; y < height; ++y)
                    std::memset(pixels.get() + std::size_t(y) * stride + rowBytes, 0, stride - rowBytes);
        }
    }
    m_width = width;
    m_height = height;
    m_format = format;
    m_stride = stride;
    m_pixels = std::move(pixels);
}

void TBitmap::SetSize(int width, int height)
{
    // Allocate zeroes the pixels and keeps m_format; the palette is rebuilt only when it is empty,
    // so a custom palette survives.
    Allocate(width, height, m_format);
    if (m_palette.empty())
        m_palette = GreyPalette(PaletteSize(m_format));
}

std::size_t TBitmap::RowBytes() const
{
    // Rounded up to whole bytes: width 5 at 4 bits is 20 bits, so 3 bytes.
    return (std::size_t(m_width) * std::size_t(BitsPerPixel(m_format)) + 7) / 8;
}

void TBitmap::SetPalette(std::vector<TRGBQuad> palette)
{
    m_palette = std::move(palette);
}

TRGBQuad TBitmap::Pixel(int x, int y) const
{
    // x and y are not checked; the caller keeps them inside the picture.
    const std::uint8_t* row = ScanLine(y);
    auto fromPalette = [this](unsigned index) {
        // An index past a short palette reads as an all-zero quad.
        return index < m_palette.size() ? m_palette[index] : TRGBQuad{};
    };
    switch (m_format) {
    // 1-bit rows hold the leftmost pixel in bit 7; 4-bit rows hold even columns in the high
    // nibble.
    case pf1bit: return fromPalette((row[x / 8] >> (7 - x % 8)) & 1);
    case pf4bit: return fromPalette((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
    case pf8bit: return fromPalette(row[x]);
    case pf15bit: {
        // The word is little-endian. Blue is in bits 0-4, green in 5-9, red in 10-14, and bit 15
        // is ignored.
        const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
        return {Expand5(w & 0x1F), Expand5((w >> 5) & 0x1F), Expand5((w >> 10) & 0x1F), 0};
    }
    case pf16bit: {
        const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
        // In 5-6-5, green takes bits 5-10 and red bits 11-15.
        return {Expand5(w & 0x1F), Expand6((w >> 5) & 0x3F), Expand5((w >> 11) & 0x1F), 0};
    }
    case pf24bit: return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
    case pf32bit: return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    }
    return {};
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == m_format)
        return;
    // With no pixels to convert, any target format is allowed and the palette is reset to the grey
    // ramp.
    if (Empty()) {
        Allocate(m_width, m_height, format);
        m_palette = GreyPalette(PaletteSize(format));
        return;
    }
    if (format != pf24bit && format != pf32bit)
        throw std::runtime_error("TBitmap: cannot convert a picture to " + std::to_string(BitsPerPixel(format))
                                 + " bits per pixel.");
    // Uninitialised is enough because the loop writes every pixel of every row; Allocate still
    // zeroes the padding.
    TBitmap converted(m_width, m_height, format, UninitialisedPixels);
    const int bytes = format == pf24bit ? 3 : 4;
    // Every index reads a colour, entries the palette lacks being black, so
    // the loop needs no test.
    std::array<TRGBQuad, 256> colours{};
    // At most 256 entries are copied and the rest stay black, so any 1-, 4- or 8-bit index stays
    // inside the array.
    std::copy_n(m_palette.begin(), std::min<std::size_t>(m_palette.size(), 256), colours.begin());
    // Only a 32-bit source carries alpha; every other source gets 255 when the target is 32 bits.
    const bool alpha = m_format == pf32bit;
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* in = ScanLine(y);
        std::uint8_t* out = converted.ScanLine(y);
        auto put = [&](int x, TRGBQuad c) {
            std::uint8_t* o = out + std::size_t(bytes) * std::size_t(x);
            o[0] = c.Blue;
            o[1] = c.Green;
            o[2] = c.Red;
            if (bytes == 4)
                o[3] = alpha ? c.Reserved : 255;
        };
        switch (m_format) {
        case pf1bit:
            for (int x = 0; x < m_width; ++x)
                put(x, colours[(in[x / 8] >> (7 - x % 8)) & 1]);
            break;
        case pf4bit:
            for (int x = 0; x < m_width; ++x)
                put(x, colours[(in[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F]);
            break;
        case pf8bit:
            for (int x = 0; x < m_width; ++x)
                put(x, colours[in[x]]);
            break;
        case pf24bit:
            for (int x = 0; x < m_width; ++x)
                put(x, {in[3 * x], in[3 * x + 1], in[3 * x + 2], 0});
            break;
        case pf32bit:
            for (int x = 0; x < m_width; ++x)
                put(x, {in[4 * x], in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]});
            break;
        // 15- and 16-bit pixels go through Pixel, which reuses its bit expansion at the cost of a
        // call per pixel.
        case pf15bit:
        case pf16bit:
            for (int x = 0; x < m_width; ++x)
                put(x, Pixel(x, y));
            break;
        }
    }
    // The move replaces every member, including the format, stride and buffer.
    converted.m_palette.clear();
    *this = std::move(converted);
}

void TBitmap::MirrorLeftRight()
{
    const int bits = BitsPerPixel(m_format);
    // Whole-byte pixels are swapped from both ends until the pointers meet; with an odd width the
    // middle pixel stays where it is.
    if (bits >= 8) {
        const std::size_t bytes = std::size_t(bits) / 8;
        for (int y = 0; y < m_height; ++y) {
            std::uint8_t* left = ScanLine(y);
            std::uint8_t* right = left + (std::size_t(m_width) - 1) * bytes;
            for (; left < right; left += bytes, right -= bytes)
                std::swap_ranges(left, left + bytes, right);
        }
        return;
    }
    // Several pixels share a byte: rebuild each row from its pixels read backwards.
    const unsigned mask = (1u << bits) - 1;
    const int perByte = 8 / bits;
    std::vector<std::uint8_t> row(RowBytes());
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* line = ScanLine(y);
        std::fill(row.begin(), row.end(), std::uint8_t(0));
        for (int x = 0; x < m_width; ++x) {
            const int from = m_width - 1 - x;
            const unsigned value = (line[from / perByte] >> (8 - bits * (from % perByte + 1))) & mask;
            row[std::size_t(x / perByte)] |= static_cast<std::uint8_t>(value << (8 - bits * (x % perByte + 1)));
        }
        // Only RowBytes() are written back; the stride padding is not touched.
        std::copy(row.begin(), row.end(), line);
    }
}

void TBitmap::SaveToFile(const std::filesystem::path& path) const
{
    // The whole BMP image is built in memory before anything is written.
    WriteFileAtomically(path, SaveToBmp());
}

void TBitmap::LoadFromFile(const std::filesystem::path& path)
{
    // The whole file is read into memory first and then parsed.
    const std::vector<std::uint8_t> data = ReadFileBytes(path);
    LoadFromBmp(data);
}

const TBitmap& In24Bits(const TBitmap& picture, TBitmap& scratch)
{
    // When no conversion is needed, scratch is left alone; otherwise its previous contents are
    // replaced by the converted copy.
    if (picture.PixelFormat() == pf24bit)
        return picture;
    scratch = picture;
    scratch.SetPixelFormat(pf24bit);
    return scratch;
}
