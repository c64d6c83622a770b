#include "bmpRot.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "uParallel.h"

namespace {

// Tiles of a quarter turn: TileRows destination rows of TileColumns pixels.
// Each destination row gets a run of several cache lines, and the pixels
// read from the TileColumns source rows stay in the first-level cache until
// the tile's last row has taken them (measured best of the shapes tried).
constexpr int TileRows = 8;
constexpr int TileColumns = 256;

// Moves one pixel of Bits bits from column sx of a source row to column dx of
// a destination row. Groups below 8 bits sit from the high bits of a byte
// down; the destination is new, hence zero, so the group is simply or-ed in.
template <int Bits>
void MovePixel(const std::uint8_t* source, int sx, std::uint8_t* destination, int dx)
{
    if constexpr (Bits >= 8) {
        constexpr int Bytes = Bits / 8;
        std::memcpy(destination + static_cast<std::size_t>(dx) * Bytes, source + static_cast<std::size_t>(sx) * Bytes,
                    Bytes);
    } else {
        constexpr int PerByte = 8 / Bits;
        constexpr unsigned Mask = (1u << Bits) - 1;
        const unsigned group = (source[sx / PerByte] >> (8 - Bits * (sx % PerByte + 1))) & Mask;
        destination[dx / PerByte] |= static_cast<std::uint8_t>(group << (8 - Bits * (dx % PerByte + 1)));
    }
}

// Destination (x, y) takes source (clockwise ? y : width - 1 - y,
// clockwise ? height - 1 - x : x), tile by tile.
template <int Bits>
void QuarterTurn(const TBitmap& source, TBitmap& turned, bool clockwise)
{
    const int width = source.Width();
    const int height = source.Height();
    ParallelFor(width, TileRows, [&](int begin, int end) {
        const std::uint8_t* in[TileColumns];
        for (int top = begin; top < end; top += TileRows) {
            const int bottom = std::min(top + TileRows, end);
            for (int left = 0; left < height; left += TileColumns) {
                const int right = std::min(left + TileColumns, height);
                for (int x = left; x < right; ++x)
                    in[x - left] = source.ScanLine(clockwise ? height - 1 - x : x);
                for (int y = top; y < bottom; ++y) {
                    std::uint8_t* out = turned.ScanLine(y);
                    const int sx = clockwise ? y : width - 1 - y;
                    for (int x = left; x < right; ++x)
                        MovePixel<Bits>(in[x - left], sx, out, x);
                }
            }
        }
    });
}

template <int Bits>
void HalfTurn(const TBitmap& source, TBitmap& turned)
{
    const int width = source.Width();
    const int height = source.Height();
    ParallelFor(height, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* in = source.ScanLine(height - 1 - y);
            std::uint8_t* out = turned.ScanLine(y);
            for (int x = 0; x < width; ++x)
                MovePixel<Bits>(in, width - 1 - x, out, x);
        }
    });
}

enum class TTurn { Counterclockwise, Half, Clockwise };

template <int Bits>
void TurnPixels(const TBitmap& source, TBitmap& turned, TTurn turn)
{
    if (turn == TTurn::Half)
        HalfTurn<Bits>(source, turned);
    else
        QuarterTurn<Bits>(source, turned, turn == TTurn::Clockwise);
}

void Turn(TBitmap& picture, TTurn turn)
{
    const bool quarter = turn != TTurn::Half;
    TBitmap turned(quarter ? picture.Height() : picture.Width(), quarter ? picture.Width() : picture.Height(),
                   picture.PixelFormat());
    turned.SetPalette(picture.Palette());
    if (!picture.Empty()) {
        switch (BitsPerPixel(picture.PixelFormat())) {
        case 1: TurnPixels<1>(picture, turned, turn); break;
        case 4: TurnPixels<4>(picture, turned, turn); break;
        case 8: TurnPixels<8>(picture, turned, turn); break;
        case 16: TurnPixels<16>(picture, turned, turn); break;
        case 24: TurnPixels<24>(picture, turned, turn); break;
        case 32: TurnPixels<32>(picture, turned, turn); break;
        }
    }
    picture = std::move(turned);
}

} // namespace

void Rotate90(TBitmap& picture)
{
    Turn(picture, TTurn::Counterclockwise);
}

void Rotate180(TBitmap& picture)
{
    Turn(picture, TTurn::Half);
}

// Done in one move rather than as its two turns: the same pixels end in the
// same places, with one new picture instead of two.
void Rotate270(TBitmap& picture)
{
    Turn(picture, TTurn::Clockwise);
}
