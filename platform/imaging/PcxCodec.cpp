// PCX pictures: a 128-byte header, the rows run-length encoded plane by plane,
// and for 256-colour pictures a palette at the end of the file.
//
// Every kind is decoded the same way: one scan line of all planes at a time
// from the run-length stream (a run may carry over into the next line, as some
// writers produce), then each pixel's palette index or colour is gathered from
// the planes. Sizes and the amount of data are checked before the picture is
// allocated, and the run-length reader checks every byte it takes.

#include "PcxCodec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "SystemInfo.h"

namespace {

constexpr std::size_t HeaderSize = 128;
constexpr std::uint8_t Manufacturer = 0x0A;
constexpr std::uint8_t VgaPaletteMarker = 0x0C;
constexpr std::size_t VgaPaletteSize = 1 + 256 * 3; // marker and 256 RGB triples

[[noreturn]] void Invalid(const std::string& reason)
{
    throw std::runtime_error("PCX image is not valid: " + reason);
}

unsigned GetU16(const std::uint8_t* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }

struct TRgb {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
};

using TPalette = std::array<TRgb, 256>;

// The colours of the IBM CGA and EGA adapters in their fixed order (RGBI, with
// dark yellow shown as brown).
constexpr std::array<TRgb, 16> EgaColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// What the header says, checked against itself and the data.
struct TPcxLayout {
    unsigned Version = 0;
    bool Rle = true;
    unsigned BitsPerPixel = 0; // per plane
    unsigned Planes = 0;
    std::size_t BytesPerLine = 0; // per plane, padding included
    unsigned PaletteInfo = 0;     // 2: grey scale
    int Width = 0;
    int Height = 0;
    std::span<const std::uint8_t> Pixels; // the encoded rows (the end palette excluded)
    bool HasVgaPalette = false;
};

bool Supported(unsigned bits, unsigned planes)
{
    switch (bits) {
    case 1: return planes >= 1 && planes <= 4; // mono, and 4, 8 or 16 colours in bit planes (EGA)
    case 2: return planes == 1;                // CGA 4 colours
    case 4: return planes == 1;                // 16 colours, two pixels a byte
    case 8: return planes == 1 || planes == 3 || planes == 4; // 256 colours, RGB, RGBA
    default: return false;
    }
}

TPcxLayout ReadLayout(std::span<const std::uint8_t> data)
{
    if (data.size() < HeaderSize)
        Invalid("the file is shorter than the 128-byte header.");
    const std::uint8_t* h = data.data();
    if (h[0] != Manufacturer)
        Invalid("the file does not start with the PCX mark.");

    TPcxLayout layout;
    layout.Version = h[1];
    if (h[2] > 1)
        Invalid("unknown encoding " + std::to_string(h[2]) + ".");
    layout.Rle = h[2] == 1;
    layout.BitsPerPixel = h[3];
    layout.Planes = h[65];
    if (!Supported(layout.BitsPerPixel, layout.Planes))
        Invalid(std::to_string(layout.BitsPerPixel) + " bits per pixel in " + std::to_string(layout.Planes)
                + " planes is not supported.");

    const unsigned xMin = GetU16(h + 4), yMin = GetU16(h + 6), xMax = GetU16(h + 8), yMax = GetU16(h + 10);
    if (xMax < xMin || yMax < yMin)
        Invalid("the picture window " + std::to_string(xMin) + ".." + std::to_string(xMax) + " x "
                + std::to_string(yMin) + ".." + std::to_string(yMax) + " is empty.");
    layout.Width = int(xMax - xMin + 1);
    layout.Height = int(yMax - yMin + 1);
    if (std::int64_t(layout.Width) * layout.Height > PictureMaxPixels())
        Invalid("a picture of " + std::to_string(layout.Width) + " x " + std::to_string(layout.Height)
                + " pixels is more than " + PictureMaxPixelsText() + ".");

    layout.BytesPerLine = GetU16(h + 66);
    const std::size_t needed = (std::size_t(layout.Width) * layout.BitsPerPixel + 7) / 8;
    if (layout.BytesPerLine < needed)
        Invalid("the lines of " + std::to_string(layout.BytesPerLine) + " bytes cannot hold "
                + std::to_string(layout.Width) + " pixels.");
    layout.PaletteInfo = GetU16(h + 68);

    // A 256-colour picture keeps its palette in the last 769 bytes; they are not pixels.
    std::size_t end = data.size();
    if (layout.BitsPerPixel == 8 && layout.Planes == 1 && data.size() >= HeaderSize + VgaPaletteSize
        && data[data.size() - VgaPaletteSize] == VgaPaletteMarker) {
        layout.HasVgaPalette = true;
        end -= VgaPaletteSize;
    }
    layout.Pixels = data.subspan(HeaderSize, end - HeaderSize);

    // Two bytes of a run give at most 63 bytes, so a short file is caught here,
    // before a picture its header claims is allocated.
    const std::uint64_t decoded = std::uint64_t(layout.BytesPerLine) * layout.Planes * std::uint64_t(layout.Height);
    const std::uint64_t present = layout.Pixels.size();
    if (layout.Rle ? decoded * 2 > present * 63 : decoded > present)
        Invalid("the file holds too little data for a " + std::to_string(layout.Width) + " x "
                + std::to_string(layout.Height) + " picture.");
    return layout;
}

// The palette of a picture of up to 256 colours.
TPalette ReadPalette(std::span<const std::uint8_t> data, const TPcxLayout& layout)
{
    TPalette palette{};
    const std::uint8_t* header = data.data() + 16; // 16 RGB triples
    const auto headerColour = [&](std::size_t i) { return TRgb{header[3 * i], header[3 * i + 1], header[3 * i + 2]}; };
    const unsigned bits = layout.BitsPerPixel * layout.Planes;

    if (bits == 1) {
        // Monochrome pictures are black and white whatever the header holds.
        palette[1] = {0xFF, 0xFF, 0xFF};
    } else if (bits == 2 && layout.BitsPerPixel == 2) {
        // CGA. Writers of version 4 and later store the four colours as RGB
        // triples; older ones store the adapter's settings: the background
        // colour in the high nibble of byte 0, and in byte 3 the monochrome
        // (colour burst off), palette and intensity bits.
        if (layout.Version >= 4 && std::any_of(header, header + 12, [](std::uint8_t b) { return b != 0; })) {
            for (std::size_t i = 0; i < 4; ++i)
                palette[i] = headerColour(i);
        } else {
            const bool monochrome = header[3] & 0x80, whitePalette = header[3] & 0x40, bright = header[3] & 0x20;
            const std::array<std::size_t, 3> colours = monochrome ? std::array<std::size_t, 3>{3, 4, 7}
                                                       : whitePalette ? std::array<std::size_t, 3>{3, 5, 7}
                                                                      : std::array<std::size_t, 3>{2, 4, 6};
            palette[0] = EgaColours[header[0] >> 4];
            for (std::size_t i = 0; i < 3; ++i)
                palette[i + 1] = EgaColours[colours[i] + (bright ? 8 : 0)];
        }
    } else if (bits <= 4) {
        // Version 0 had a fixed palette and version 3 none: both mean the EGA colours.
        const bool fixed = layout.Version == 0 || layout.Version == 3;
        for (std::size_t i = 0; i < 16; ++i)
            palette[i] = fixed ? EgaColours[i] : headerColour(i);
    } else if (layout.HasVgaPalette) {
        const std::uint8_t* vga = data.data() + data.size() - VgaPaletteSize + 1;
        for (std::size_t i = 0; i < 256; ++i)
            palette[i] = {vga[3 * i], vga[3 * i + 1], vga[3 * i + 2]};
    } else if (layout.PaletteInfo == 2) {
        for (std::size_t i = 0; i < 256; ++i)
            palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    } else {
        // Without the end palette only the header's 16 colours are known; the rest stay black.
        for (std::size_t i = 0; i < 16; ++i)
            palette[i] = headerColour(i);
    }
    return palette;
}

// The decoded bytes of the picture, handed out one scan line (all planes) at a time.
class TLineReader {
public:
    TLineReader(std::span<const std::uint8_t> data, bool rle) : m_data(data), m_rle(rle) {}

    void Read(std::span<std::uint8_t> line)
    {
        if (!m_rle) {
            if (m_data.size() - m_position < line.size())
                Truncated();
            std::memcpy(line.data(), m_data.data() + m_position, line.size());
            m_position += line.size();
            return;
        }
        std::size_t i = 0;
        while (i < line.size()) {
            if (m_runLeft > 0) {
                const std::size_t n = std::min<std::size_t>(m_runLeft, line.size() - i);
                std::memset(line.data() + i, m_runValue, n);
                i += n;
                m_runLeft -= unsigned(n);
                continue;
            }
            if (m_position >= m_data.size())
                Truncated();
            const std::uint8_t b = m_data[m_position++];
            if ((b & 0xC0) != 0xC0) {
                line[i++] = b;
                continue;
            }
            if (m_position >= m_data.size())
                Truncated();
            m_runLeft = b & 0x3F;
            m_runValue = m_data[m_position++];
        }
    }

private:
    [[noreturn]] static void Truncated() { Invalid("the picture data ends too early."); }

    std::span<const std::uint8_t> m_data;
    bool m_rle;
    std::size_t m_position = 0;
    unsigned m_runLeft = 0;
    std::uint8_t m_runValue = 0;
};

void PutPixel(std::uint8_t* row, int x, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    row[3 * x] = blue;
    row[3 * x + 1] = green;
    row[3 * x + 2] = red;
}

// Palette index of pixel x: its bits from each plane, plane 0 the lowest.
unsigned Index(const std::uint8_t* line, const TPcxLayout& layout, int x)
{
    const unsigned bits = layout.BitsPerPixel;
    const std::size_t bit = std::size_t(x) * bits;
    const unsigned shift = 8 - bits - unsigned(bit % 8);
    const unsigned mask = (1u << bits) - 1;
    unsigned index = 0;
    for (unsigned plane = 0; plane < layout.Planes; ++plane)
        index |= ((line[plane * layout.BytesPerLine + bit / 8] >> shift) & mask) << (plane * bits);
    return index;
}

// A colour channel over white with alpha a (0 transparent, 255 opaque).
std::uint8_t OverWhite(unsigned c, unsigned a)
{
    return static_cast<std::uint8_t>(std::nearbyint((c * a + 255.0 * (255 - a)) / 255.0));
}

void DecodeRow(const std::uint8_t* line, const TPcxLayout& layout, const TPalette& palette, std::uint8_t* row)
{
    const std::size_t p = layout.BytesPerLine;
    if (layout.BitsPerPixel == 8 && layout.Planes >= 3) {
        for (int x = 0; x < layout.Width; ++x) {
            const std::uint8_t r = line[x], g = line[p + x], b = line[2 * p + x];
            if (layout.Planes == 4) {
                const std::uint8_t a = line[3 * p + x];
                PutPixel(row, x, OverWhite(r, a), OverWhite(g, a), OverWhite(b, a));
            } else {
                PutPixel(row, x, r, g, b);
            }
        }
        return;
    }
    for (int x = 0; x < layout.Width; ++x) {
        const TRgb& c = palette[Index(line, layout, x)];
        PutPixel(row, x, c.Red, c.Green, c.Blue);
    }
}

} // namespace

bool LooksLikePcx(std::span<const std::uint8_t> data)
{
    if (data.size() < HeaderSize || data[0] != Manufacturer)
        return false;
    // Only the fixed fields: a PCX kind this decoder lacks should still be
    // reported as a PCX picture that cannot be read.
    const std::uint8_t version = data[1], bits = data[3];
    const bool knownVersion = version == 0 || (version >= 2 && version <= 5);
    return knownVersion && data[2] <= 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

void LoadPcx(std::span<const std::uint8_t> data, TBitmap& picture)
{
    const TPcxLayout layout = ReadLayout(data);
    const TPalette palette = ReadPalette(data, layout);

    const std::uint64_t bytes = std::uint64_t(BmpRowStride(layout.Width, 24)) * std::uint64_t(layout.Height);
    const TMemoryStatus memory = MemoryStatus();
    if (memory.AvailPhys > 0 && bytes > memory.AvailPhys)
        Invalid("a picture of " + std::to_string(layout.Width) + " x " + std::to_string(layout.Height)
                + " pixels needs more memory than is available.");

    TBitmap decoded(layout.Width, layout.Height, pf24bit);
    std::vector<std::uint8_t> line(layout.BytesPerLine * layout.Planes);
    TLineReader reader(layout.Pixels, layout.Rle);
    for (int y = 0; y < layout.Height; ++y) {
        reader.Read(line);
        DecodeRow(line.data(), layout, palette, decoded.ScanLine(y));
    }
    picture = std::move(decoded);
}
