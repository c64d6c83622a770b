// The BMP file image of a TBitmap: writing one, and reading the variants users have.
//
// TBitmap keeps its rows exactly as a BMP file does (same bit order, 4-byte
// padding, little-endian 16-bit words), so every format that maps onto a
// TBitmap format moves one row per memcpy. Only 2-bit pictures and unusual bit
// fields are converted pixel by pixel.

#include "TBitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "SystemInfo.h"
#include "uParallel.h"

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;
constexpr std::size_t CoreHeaderSize = 12; // OS/2 1.x
constexpr std::size_t V4HeaderSize = 108;
constexpr std::size_t V5HeaderSize = 124;

// Pixel bytes from which LoadFromBmp shares the rows between two threads.
constexpr std::size_t LargeCopyBytes = std::size_t(16) << 20;

// biCompression values.
constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiRle8 = 1;
constexpr std::uint32_t BiRle4 = 2;
constexpr std::uint32_t BiBitfields = 3; // OS/2 2.x: Huffman 1D
constexpr std::uint32_t BiJpeg = 4;      // OS/2 2.x: RLE24
constexpr std::uint32_t BiPng = 5;
constexpr std::uint32_t BiAlphaBitfields = 6;

[[noreturn]] void Invalid(const std::string& reason)
{
    throw std::runtime_error("Bitmap image is not valid: " + reason);
}

std::string Hex(std::uint32_t v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4)
        text += digits[(v >> shift) & 0xF];
    return text;
}

// Little-endian fields; the caller has checked that the bytes are there.
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t GetU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }

void PutU16(TByteBuffer& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(TByteBuffer& out, std::uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// One colour channel of a bit-field pixel, widened or narrowed to 8 bits.
// Narrow channels repeat their bits downwards (5 bits abcde give abcdeabc), the
// same expansion TBitmap::Pixel uses for 15- and 16-bit pictures, so a 5-5-5
// picture reads the same whether it stays pf15bit or is converted.
class TChannel {
public:
    explicit TChannel(std::uint32_t mask)
        : m_mask(mask), m_shift(mask ? std::countr_zero(mask) : 0), m_bits(std::popcount(mask))
    {
        if (m_bits == 0 || m_bits > 8)
            return;
        for (unsigned v = 0; v < (1u << m_bits); ++v) {
            unsigned wide = 0;
            for (int shift = 8 - m_bits; shift > -m_bits; shift -= m_bits)
                wide |= shift >= 0 ? v << shift : v >> -shift;
            m_widen[v] = static_cast<std::uint8_t>(wide);
        }
    }
    bool Present() const { return m_mask != 0; }
    bool Contiguous() const { return ((std::uint64_t(m_mask) >> m_shift) & ((std::uint64_t(m_mask) >> m_shift) + 1)) == 0; }
    std::uint8_t Get(std::uint32_t pixel) const
    {
        const std::uint32_t v = (pixel & m_mask) >> m_shift;
        return m_bits > 8 ? static_cast<std::uint8_t>(v >> (m_bits - 8)) : m_widen[v];
    }

private:
    std::uint32_t m_mask;
    int m_shift;
    int m_bits;
    std::array<std::uint8_t, 256> m_widen{};
};

// What the headers say, checked against the data, before any pixel is read.
struct TBmpLayout {
    int width = 0;
    int height = 0;       // always >= 0
    bool topDown = false; // rows stored from the top (negative height in the file)
    int bits = 0;
    std::uint32_t compression = BiRgb;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha (bit fields only)
    std::vector<TRGBQuad> palette;
    std::size_t pixelOffset = 0;
    TPixelFormat format = pf24bit; // of the decoded picture
    bool direct = false;           // rows can be copied as they are
};

// The information header's fields, whatever its kind. Fields a short OS/2 2.x
// header leaves out read as zero, as that format defines.
struct TInfoFields {
    std::size_t size = 0;
    bool core = false; // OS/2 1.x: 16-bit sizes, 3-byte palette entries, no more fields
    bool os2 = false;  // OS/2 1.x or 2.x: compression values 3 and 4 mean other things
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 4> masks{};
};

TInfoFields ReadInfoHeader(std::span<const std::uint8_t> data)
{
    if (data.size() < FileHeaderSize + 4)
        Invalid("the data is too short for the file header.");
    if (data[0] != 'B' || data[1] != 'M')
        Invalid("the data does not start with \"BM\".");
    TInfoFields info;
    info.size = GetU32(&data[FileHeaderSize]);
    const bool windows = info.size == InfoHeaderSize || info.size == 52 || info.size == 56 || info.size == V4HeaderSize
                      || info.size == V5HeaderSize;
    info.core = info.size == CoreHeaderSize;
    info.os2 = info.core || (!windows && info.size >= 16 && info.size <= 64);
    if (!windows && !info.os2)
        Invalid("the information header size " + std::to_string(info.size) + " is not one of a known kind.");
    if (data.size() - FileHeaderSize < info.size)
        Invalid("the information header is truncated.");

    std::array<std::uint8_t, V5HeaderSize> h{};
    std::memcpy(h.data(), &data[FileHeaderSize], info.size);
    if (info.core) {
        info.width = GetU16(&h[4]);
        info.height = GetU16(&h[6]);
        info.bits = GetU16(&h[10]);
        return info;
    }
    info.width = GetI32(&h[4]);
    info.height = GetI32(&h[8]);
    info.bits = GetU16(&h[14]);
    info.compression = GetU32(&h[16]);
    info.colorsUsed = GetU32(&h[32]);
    if (!info.os2 && info.size >= 52) {
        for (std::size_t i = 0; i < 3; ++i)
            info.masks[i] = GetU32(&h[40 + 4 * i]);
        if (info.size >= 56)
            info.masks[3] = GetU32(&h[52]);
    }
    return info;
}

void CheckCompression(const TInfoFields& info)
{
    const std::uint32_t c = info.compression;
    if (info.os2 && c == 3)
        Invalid("OS/2 Huffman 1D compression is not supported.");
    if (info.os2 && c == 4)
        Invalid("OS/2 RLE24 compression is not supported.");
    if (c == BiJpeg)
        Invalid("JPEG compression (a JPEG stream inside the bitmap) is not supported.");
    if (c == BiPng)
        Invalid("PNG compression (a PNG stream inside the bitmap) is not supported.");
    if (c != BiRgb && c != BiRle8 && c != BiRle4 && c != BiBitfields && c != BiAlphaBitfields)
        Invalid("compression type " + std::to_string(c) + " is not known.");

    const int bits = info.bits;
    if (bits == 64)
        Invalid("64 bits per pixel are not supported.");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Invalid(std::to_string(bits) + " bits per pixel do not exist.");
    if (c == BiRle8 && bits != 8)
        Invalid("RLE8 compression needs 8 bits per pixel, not " + std::to_string(bits) + ".");
    if (c == BiRle4 && bits != 4)
        Invalid("RLE4 compression needs 4 bits per pixel, not " + std::to_string(bits) + ".");
    if ((c == BiBitfields || c == BiAlphaBitfields) && bits != 16 && bits != 32)
        Invalid("bit fields need 16 or 32 bits per pixel, not " + std::to_string(bits) + ".");
}

// Chooses the picture's format from the bit fields, and whether rows copy as they are.
void ChooseTrueColourFormat(TBmpLayout& layout)
{
    const auto [red, green, blue, alpha] = layout.masks;
    for (std::uint32_t mask : layout.masks) {
        if (!TChannel(mask).Contiguous())
            Invalid("the bit field mask " + Hex(mask) + " is not one run of bits.");
    }
    layout.direct = true;
    if (layout.bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F && alpha == 0)
        layout.format = pf15bit;
    else if (layout.bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F && alpha == 0)
        layout.format = pf16bit;
    else if (layout.bits == 32 && red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF
             && (alpha == 0 || alpha == 0xFF000000))
        layout.format = pf32bit;
    else {
        layout.direct = false;
        layout.format = alpha ? pf32bit : pf24bit;
    }
}

TBmpLayout ReadLayout(std::span<const std::uint8_t> data)
{
    const TInfoFields info = ReadInfoHeader(data);
    CheckCompression(info);

    TBmpLayout layout;
    layout.bits = info.bits;
    layout.compression = info.compression;
    if (info.width < 0)
        Invalid("the width " + std::to_string(info.width) + " is negative.");
    if (info.height == INT32_MIN)
        Invalid("the height " + std::to_string(info.height) + " is out of range.");
    layout.width = static_cast<int>(info.width);
    layout.height = static_cast<int>(info.height < 0 ? -info.height : info.height);
    layout.topDown = info.height < 0;
    if (layout.topDown && (info.compression == BiRle8 || info.compression == BiRle4))
        Invalid("RLE-compressed rows cannot be stored top-down.");
    if (std::int64_t(layout.width) * layout.height > MaxPicturePixels)
        Invalid("the picture is " + std::to_string(layout.width) + " x " + std::to_string(layout.height)
                + " pixels, more than 500 megapixels.");

    // Bit fields follow a 40-byte header; larger Windows headers hold them.
    std::size_t paletteOffset = FileHeaderSize + info.size;
    if (info.compression == BiBitfields || info.compression == BiAlphaBitfields) {
        layout.masks = info.masks;
        if (info.size == InfoHeaderSize) {
            const std::size_t count = info.compression == BiAlphaBitfields ? 4 : 3;
            if (data.size() - paletteOffset < 4 * count)
                Invalid("the bit field masks lie outside the data.");
            for (std::size_t i = 0; i < count; ++i)
                layout.masks[i] = GetU32(&data[paletteOffset + 4 * i]);
            paletteOffset += 4 * count;
        }
    } else if (layout.bits == 16) {
        layout.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (layout.bits == 32) {
        // The fourth byte is kept: pictures of this system carry alpha there.
        layout.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }

    const std::uint32_t fileOffset = GetU32(&data[10]);
    if (fileOffset < paletteOffset)
        Invalid("the pixel data offset " + std::to_string(fileOffset) + " points into the headers.");
    if (fileOffset > data.size())
        Invalid("the pixel data offset " + std::to_string(fileOffset) + " lies outside the data.");
    layout.pixelOffset = fileOffset;

    if (layout.bits <= 8) {
        const std::size_t most = std::size_t(1) << layout.bits;
        const std::size_t entrySize = info.core ? 3 : 4;
        std::size_t declared = info.colorsUsed ? info.colorsUsed : most;
        // A colour table longer than the pixels can address (300 entries at 8
        // bits) holds entries no pixel uses: when it is really there, its first
        // entries are the table. A count the file has no room for is damage.
        if (declared > most) {
            if ((layout.pixelOffset - paletteOffset) / entrySize < declared)
                Invalid("the colour table has " + std::to_string(declared) + " entries, more than "
                        + std::to_string(layout.bits) + " bits per pixel allow and more than the file holds.");
            declared = most;
        }
        // Writers that leave out unused entries say so only by the pixel data offset.
        const std::size_t entries = std::min(declared, (layout.pixelOffset - paletteOffset) / entrySize);
        layout.palette.resize(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* p = &data[paletteOffset + i * entrySize];
            layout.palette[i] = {p[0], p[1], p[2], entrySize == 4 ? p[3] : std::uint8_t(0)};
        }
        layout.format = layout.bits == 1 ? pf1bit : layout.bits == 8 ? pf8bit : pf4bit;
        layout.direct = layout.bits != 2;
    } else if (layout.bits == 24) {
        layout.format = pf24bit;
        layout.direct = true;
    } else {
        ChooseTrueColourFormat(layout);
    }
    return layout;
}

// 2 bits per pixel become the high and low nibbles of a pf4bit row.
void WidenTwoBitRow(const std::uint8_t* in, std::uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x) {
        const unsigned index = (in[x / 4] >> (6 - 2 * (x % 4))) & 3;
        out[x / 2] |= static_cast<std::uint8_t>(x % 2 ? index : index << 4);
    }
}

void ConvertBitFieldRow(const std::uint8_t* in, std::uint8_t* out, int width, int bits, const TChannel (&channels)[4],
                        bool withAlpha)
{
    const int outBytes = withAlpha ? 4 : 3;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = bits == 16 ? GetU16(in + 2 * x) : GetU32(in + 4 * x);
        std::uint8_t* o = out + outBytes * x;
        o[0] = channels[2].Get(pixel);
        o[1] = channels[1].Get(pixel);
        o[2] = channels[0].Get(pixel);
        if (withAlpha)
            o[3] = channels[3].Get(pixel);
    }
}

// Sets index v at column x of a pf4bit or pf8bit row; the row starts zeroed.
void PutIndex(std::uint8_t* row, int x, unsigned v, bool fourBit)
{
    if (!fourBit)
        row[x] = static_cast<std::uint8_t>(v);
    else if (x % 2)
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | (v & 0x0F));
    else
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (v << 4));
}

// RLE8/RLE4 into a zeroed, bottom-up picture. Runs may not go past the end of a
// row or past the top; pixels the data skips (delta, early end of line) keep index 0.
void DecodeRle(std::span<const std::uint8_t> rle, TBitmap& picture, bool fourBit)
{
    const int width = picture.Width();
    const int height = picture.Height();
    std::size_t at = 0;
    int x = 0;
    int y = 0; // from the bottom
    auto need = [&](std::size_t n) {
        if (rle.size() - at < n)
            Invalid("the pixel data is truncated.");
    };
    auto checkRun = [&](int n) {
        if (y >= height)
            Invalid("the RLE data goes past the top of the picture.");
        if (n > width - x)
            Invalid("an RLE run goes past the end of a row.");
    };
    for (;;) {
        if (rle.size() - at < 2) {
            // A missing end-of-bitmap code is forgiven once every row has ended.
            if (y >= height)
                return;
            Invalid("the pixel data is truncated.");
        }
        const unsigned count = rle[at];
        const unsigned code = rle[at + 1];
        at += 2;
        if (count > 0) {
            checkRun(int(count));
            std::uint8_t* row = picture.ScanLine(height - 1 - y);
            for (unsigned i = 0; i < count; ++i)
                PutIndex(row, x + int(i), fourBit ? (i % 2 ? code & 0x0F : code >> 4) : code, fourBit);
            x += int(count);
        } else if (code == 0) { // end of line
            x = 0;
            y = std::min(y + 1, height);
        } else if (code == 1) { // end of bitmap
            return;
        } else if (code == 2) { // delta: right and up
            need(2);
            const int dx = rle[at];
            const int dy = rle[at + 1];
            at += 2;
            if (dx > width - x || dy > height - y)
                Invalid("an RLE delta moves outside the picture.");
            x += dx;
            y += dy;
        } else { // absolute run of `code` pixels, padded to a 16-bit boundary
            const std::size_t bytes = fourBit ? (code + 1) / 2 : code;
            checkRun(int(code));
            need(bytes + bytes % 2);
            std::uint8_t* row = picture.ScanLine(height - 1 - y);
            for (unsigned i = 0; i < code; ++i) {
                const unsigned v = fourBit ? (rle[at + i / 2] >> (i % 2 ? 0 : 4)) & 0x0F : rle[at + i];
                PutIndex(row, x + int(i), v, fourBit);
            }
            at += bytes + bytes % 2;
            x += int(code);
        }
    }
}

} // namespace

namespace {

// The file header, information header, bit masks and colour table of a BMP
// file image whose pixel rows (bottom-up, padded to 4 bytes) follow them.
void PutBmpHeaders(TByteBuffer& out, int width, int height, TPixelFormat format, const std::vector<TRGBQuad>& palette)
{
    const int bits = BitsPerPixel(format);
    const bool indexed = bits <= 8;
    // A colour count of 0 would mean a full table to a reader, so an indexed
    // picture without a palette gets a full black one (what Pixel shows for it).
    const std::size_t mostColours = indexed ? std::size_t(1) << bits : 0;
    const std::size_t paletteEntries = !indexed ? 0 : palette.empty() ? mostColours : std::min(palette.size(), mostColours);
    const std::size_t maskBytes = format == pf16bit ? 12 : 0;
    const std::size_t pixelOffset = FileHeaderSize + InfoHeaderSize + maskBytes + 4 * paletteEntries;
    // MaxPicturePixels keeps this well below 4 GB even at 32 bits per pixel.
    const std::size_t imageBytes = BmpRowStride(width, bits) * std::size_t(height);
    const std::size_t fileSize = pixelOffset + imageBytes;

    out.reserve(fileSize);
    out.push_back('B');
    out.push_back('M');
    PutU32(out, std::uint32_t(fileSize));
    PutU32(out, 0); // two reserved words
    PutU32(out, std::uint32_t(pixelOffset));

    PutU32(out, InfoHeaderSize);
    PutU32(out, std::uint32_t(width));
    PutU32(out, std::uint32_t(height)); // positive: rows bottom-up
    PutU16(out, 1);                     // planes
    PutU16(out, std::uint32_t(bits));
    PutU32(out, format == pf16bit ? BiBitfields : BiRgb);
    PutU32(out, std::uint32_t(imageBytes));
    PutU32(out, 0); // horizontal and vertical resolution: unknown
    PutU32(out, 0);
    PutU32(out, std::uint32_t(paletteEntries));
    PutU32(out, 0); // all colours important

    if (format == pf16bit) {
        PutU32(out, 0xF800);
        PutU32(out, 0x07E0);
        PutU32(out, 0x001F);
    }
    for (std::size_t i = 0; i < paletteEntries; ++i) {
        const TRGBQuad c = i < palette.size() ? palette[i] : TRGBQuad{};
        out.insert(out.end(), {c.Blue, c.Green, c.Red, c.Reserved});
    }
}

} // namespace

TByteBuffer TBitmap::SaveToBmp() const
{
    TByteBuffer out;
    PutBmpHeaders(out, m_width, m_height, m_format, m_palette);
    // Only the pixel bytes come from the picture: the padding is written as zero.
    const std::size_t rowBytes = RowBytes();
    for (int y = m_height - 1; y >= 0 && rowBytes > 0; --y) {
        const std::uint8_t* row = ScanLine(y);
        out.insert(out.end(), row, row + rowBytes);
        out.insert(out.end(), m_stride - rowBytes, 0);
    }
    return out;
}

TBmpImage::TBmpImage(int width, int height) : m_width(width), m_height(height)
{
    if (width < 0 || height < 0 || std::int64_t(width) * std::int64_t(height) > MaxPicturePixels)
        throw std::runtime_error("Invalid picture size " + std::to_string(width) + " x " + std::to_string(height) + ".");
    PutBmpHeaders(m_bytes, width, height, pf24bit, {});
    m_pixelOffset = m_bytes.size();
    m_stride = BmpRowStride(width, 24);
    // Grows without zeroing: the rows are about to be written; the padding is zeroed here.
    m_bytes.resize(m_pixelOffset + m_stride * std::size_t(height));
    const std::size_t rowBytes = std::size_t(width) * 3;
    if (rowBytes < m_stride)
        for (int y = 0; y < height; ++y)
            std::memset(ScanLine(y) + rowBytes, 0, m_stride - rowBytes);
}

void TBitmap::LoadFromBmp(std::span<const std::uint8_t> data)
{
    LoadFromBmp(data, {});
}

void TBitmap::LoadFromBmp(std::span<const std::uint8_t> data, const TRowCopied& rowCopied)
{
    const TBmpLayout layout = ReadLayout(data);
    const std::span<const std::uint8_t> pixels = data.subspan(layout.pixelOffset);
    const bool rle = layout.compression == BiRle8 || layout.compression == BiRle4;
    // No overflow: width x height is at most MaxPicturePixels, or one of them is 0.
    const std::size_t inStride = BmpRowStride(layout.width, layout.bits);
    // Checked before allocating, so that a short file cannot ask for gigabytes.
    if (!rle && pixels.size() < inStride * std::size_t(layout.height))
        Invalid("the pixel data is truncated.");

    // RLE leaves pixels unset, which must read as index 0, and the 2-bit
    // widening ORs its bits in; rows copied whole need only their padding zeroed.
    TBitmap picture;
    picture.Allocate(layout.width, layout.height, layout.format, rle || !layout.direct);
    picture.m_palette = layout.palette;
    if (picture.Empty()) {
        // A picture without pixels is 0 x 0, whatever the other side said: a
        // loop over the rows of a 0 x 2000000000 picture would run for nothing.
        picture.Allocate(0, 0, layout.format);
        *this = std::move(picture);
        return;
    }

    if (rle) {
        DecodeRle(pixels, picture, layout.compression == BiRle4);
    } else {
        const TChannel channels[4] = {TChannel(layout.masks[0]), TChannel(layout.masks[1]), TChannel(layout.masks[2]),
                                      TChannel(layout.masks[3])};
        const std::size_t rowBytes = picture.RowBytes();
        const bool showRows = rowCopied && layout.format == pf24bit;
        const auto convertRows = [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                const std::uint8_t* in = pixels.data() + i * inStride;
                std::uint8_t* out = picture.ScanLine(layout.topDown ? int(i) : layout.height - 1 - int(i));
                if (layout.direct)
                    std::memcpy(out, in, rowBytes);
                else if (layout.bits == 2)
                    WidenTwoBitRow(in, out, layout.width);
                else
                    ConvertBitFieldRow(in, out, layout.width, layout.bits, channels, layout.format == pf32bit);
                if (showRows)
                    rowCopied(first == 0 ? 0 : 1, out, rowBytes);
            }
        };
        // A camera picture handed over whole (tens of megabytes) is copied by
        // two threads, where the picture may use two: one alone does not keep
        // the memory busy.
        const std::size_t height = std::size_t(layout.height);
        if (rowBytes * height >= LargeCopyBytes && EngineThreadCount() > 1)
            InTwoParts(0, height / 2, height, convertRows);
        else
            convertRows(0, height);
    }
    *this = std::move(picture);
}
