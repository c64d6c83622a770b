/*
 * Crops a bitmap to a rectangle, lowers the red of reddish pixels inside a feathered rectangle,
 * and updates an orientation code after a quarter turn. Both picture edits first pass the
 * selection through ClipToPicture and act only on a non-empty result. Cropping builds a new bitmap
 * row by row, copying whole bytes for formats of 8 bits or more and single bits below that.
 * Red-eye removal walks the clipped area, takes each pixel's weight from its distance to the
 * nearest edge, and rewrites only the red byte.
 */
#include "uPictureEdits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// A half-open rectangle, x1 <= x < x2 and y1 <= y < y2, so a zero or negative extent counts as
// empty.
struct TArea {
    int x1, y1, x2, y2;
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
};

// Orders each pair of corners, then clamps to 0..Width and 0..Height; on a 100x50 picture, (120,
// -10, 80, 30) becomes {80, 0, 100, 30}, while (150, 0, 200, 10) becomes x1 150, x2 100 and so is
// Empty.
TArea ClipToPicture(const TBitmap& picture, int x1, int y1, int x2, int y2)
{
    return {std::max(std::min(x1, x2), 0), std::max(std::min(y1, y2), 0), std::min(std::max(x1, x2), picture.Width()),
            std::min(std::max(y1, y2), picture.Height())};
}

// The copy of bits [first, first + count) of a row of bit groups below 8 bits,
// moved to the row's start; the destination is new, hence zero.
void CopyBits(const std::uint8_t* source, std::size_t first, std::size_t count, std::uint8_t* destination)
{
    // Pixels are packed most significant bit first: with 4-bit pixels and first = 3 * 4 = 12, bit
    // 12 is byte 1 under mask 0x80 >> 4 = 0x08, and it lands at bit 0, byte 0, mask 0x80.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = first + i;
        if (source[from / 8] & (0x80u >> (from % 8)))
            destination[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    }
}

// The mask's weight of a pixel d pixels in from the selection's edge.
int FeatherWeight(int d)
{
    // d is the pixel's smallest distance to any of the four edges, so d = 0 gives 85, d = 1 gives
    // 170, and d >= 2 gives 255.
    return d >= 2 ? 255 : 85 * (d + 1);
}

// The new red of one pixel under the mask weight (1..255).
std::uint8_t FixedRed(int red, int green, int blue, int weight)
{
    const double m = (green + blue) / 2.0;
    // Since m >= 0, a red that passes this test is above zero, so the division below never divides
    // by zero.
    if (!(red > m))
        return static_cast<std::uint8_t>(red);
    const double redness = (red - m) / red;
    // A redness of 0.35 or less gives strength 0 and 0.6 or more gives 1; with R 200, G 60, B 40:
    // m 50, redness 0.75, strength 1, fixed 50, so weight 255 gives 50 and weight 85 gives 150.
    const double strength = std::clamp((redness - 0.35) / 0.25, 0.0, 1.0);
    const double fixed = red - strength * (red - m);
    // Halves go to the even neighbour; std::lround would take them away from zero.
    return static_cast<std::uint8_t>(std::nearbyint(red + (fixed - red) * weight / 255.0));
}

} // namespace

void CropPicture(TBitmap& picture, int x1, int y1, int x2, int y2)
{
    const TArea area = ClipToPicture(picture, x1, y1, x2, y2);
    // The check comes before any new bitmap is made, so a selection entirely off the picture
    // leaves it as it was.
    if (area.Empty())
        throw std::runtime_error("CropPicture: the selection lies outside the picture.");
    const int bits = BitsPerPixel(picture.PixelFormat());
    TBitmap cropped(area.x2 - area.x1, area.y2 - area.y1, picture.PixelFormat());
    // Indexed formats keep their colours only because the palette goes along with the pixel bytes.
    cropped.SetPalette(picture.Palette());
    for (int y = area.y1; y < area.y2; ++y) {
        const std::uint8_t* in = picture.ScanLine(y);
        std::uint8_t* out = cropped.ScanLine(y - area.y1);
        // For 24 bits and x1 = 10 the copy starts 30 bytes into the row.
        if (bits >= 8)
            std::memcpy(out, in + std::size_t(area.x1) * (bits / 8), cropped.RowBytes());
        else
            CopyBits(in, std::size_t(area.x1) * bits, std::size_t(cropped.Width()) * bits, out);
    }
    // The picture is replaced only after every row has been copied.
    picture = std::move(cropped);
}

void RemoveRedEye(TBitmap& picture, int x1, int y1, int x2, int y2)
{
    if (picture.PixelFormat() != pf24bit && picture.PixelFormat() != pf32bit)
        throw std::runtime_error("RemoveRedEye: the picture must have 24 or 32 bits per pixel.");
    const TArea area = ClipToPicture(picture, x1, y1, x2, y2);
    // Unlike cropping, an empty selection here is no error and changes nothing.
    if (area.Empty())
        return;
    const int bytes = BitsPerPixel(picture.PixelFormat()) / 8;
    for (int y = area.y1; y < area.y2; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        // The distance to the nearer of the first and last rows; for rows 10..14 (y2 15), row 14
        // gives min(4, 0) = 0, an edge row.
        const int dy = std::min(y - area.y1, area.y2 - 1 - y);
        for (int x = area.x1; x < area.x2; ++x) {
            // With 32 bits the fourth byte of each pixel is never touched.
            std::uint8_t* pixel = row + std::size_t(x) * bytes; // blue, green, red
            const int weight = FeatherWeight(std::min({dy, x - area.x1, area.x2 - 1 - x}));
            pixel[2] = FixedRed(pixel[2], pixel[1], pixel[0], weight);
        }
    }
}

void RotateOrientation(int& orientation, int direction, bool trackOrientation, int& saveOrientation)
{
    if (!trackOrientation)
        return;
    // A direction of 0 counts as clockwise.
    const bool clockwise = direction <= 0;
    switch (orientation) {
    case 1: orientation = clockwise ? 8 : 6; break;
    case 3: orientation = clockwise ? 6 : 8; break;
    case 6: orientation = clockwise ? 1 : 3; break;
    case 8: orientation = clockwise ? 3 : 1; break;
    // Codes outside 1, 3, 6 and 8 stay, yet are still copied into saveOrientation below.
    default: break;
    }
    saveOrientation = orientation;
}
