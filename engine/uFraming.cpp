#include "uFraming.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "TCanvas.h"

namespace {

// Positions are worked out in 64 bits: the widths come from the settings
// unchecked (negative ones too), and whatever lies outside the picture is
// clipped by the canvas. Clamping far-off values keeps them clear of int
// overflow without moving anything that could be visible.
int ToCoordinate(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, -(1LL << 30), 1LL << 30));
}

TRect MakeRect(long long left, long long top, long long right, long long bottom)
{
    return {ToCoordinate(left), ToCoordinate(top), ToCoordinate(right), ToCoordinate(bottom)};
}

struct TFrame {
    long long FW = 0;
    long long FH = 0;
    long long O = 0;
    long long I = 0;
};

// The picture in the fill colour between an outer border along the edges and
// an inner border around the picture. A rectangle's outline is centred on its
// path; a width of 0 still draws one pixel. e (e') puts the last row and column
// of an even-width line on the picture's edge, so a width of 0 leaves a line on
// the top row and left column only, and an inner width of 0 an L just right of
// and below the picture.
void DrawFrame(TBitmap& picture, const TFrame& f, TColor fillColor, TColor outerColor, TColor innerColor)
{
    const long long width = picture.Width() + 2 * f.I + 2 * f.FW + 2 * f.O;
    const long long height = picture.Height() + 2 * f.I + 2 * f.FH + 2 * f.O;
    if (width < 1 || height < 1 || width > MaxPicturePixels || height > MaxPicturePixels
        || width * height > MaxPicturePixels)
        throw std::runtime_error("AddFrameAndCaption: the framed picture would be " + std::to_string(width) + " x "
                                 + std::to_string(height) + " pixels.");
    TBitmap framed(static_cast<int>(width), static_cast<int>(height), picture.PixelFormat());
    TCanvas canvas(framed);
    canvas.Brush.Color = fillColor;

    canvas.Pen = {outerColor, static_cast<int>(f.O)};
    const long long e = f.O % 2 == 0 ? 1 : 0;
    const TRect outer = MakeRect(f.O / 2, f.O / 2, width - f.O / 2 + e, height - f.O / 2 + e);
    canvas.Rectangle(outer.Left, outer.Top, outer.Right, outer.Bottom);

    canvas.Pen = {innerColor, static_cast<int>(f.I)};
    const long long e2 = f.I % 2 == 0 ? 1 : 0;
    const TRect inner = MakeRect(f.O + f.FW + f.I / 2, f.O + f.FH + f.I / 2, width - f.O - f.FW - f.I / 2 + e2,
                                 height - f.O - f.FH - f.I / 2 + e2);
    canvas.Rectangle(inner.Left, inner.Top, inner.Right, inner.Bottom);

    canvas.Draw(ToCoordinate(f.O + f.FW + f.I), ToCoordinate(f.O + f.FH + f.I), picture);
    picture = std::move(framed);
}

// The caption's rectangle: one pixel inside the picture area, or inside the
// top or bottom band of the frame between the verticals of the picture area.
TRect CaptionRect(const TBitmap& picture, bool framed, bool onFrame, std::uint8_t placement, const TFrame& f)
{
    const long long w = picture.Width();
    const long long h = picture.Height();
    if (onFrame && placement <= 2)
        return MakeRect(f.O + f.FW + f.I + 1, f.O + 1, w - f.O - f.FW - f.I - 1, f.O + f.FH - 1);
    if (onFrame)
        return MakeRect(f.O + f.FW + f.I + 1, h - f.O - f.FH + 1, w - f.O - f.FW - f.I - 1, h - f.O - 1);
    if (framed)
        return MakeRect(f.O + f.FW + f.I + 1, f.O + f.FH + f.I + 1, w - f.O - f.FW - f.I - 1, h - f.O - f.FH - f.I - 1);
    return MakeRect(1, 1, w - 1, h - 1);
}

// Placements 0..5: left, centre, right along the top (0..2) or the bottom (3..5).
void DrawCaption(TBitmap& picture, const std::string& caption, const TFont& font, std::uint8_t placement,
                bool framed, bool onFrame, const TFrame& f)
{
    if (placement > 5)
        return; // no position is defined for them
    const TRect r = CaptionRect(picture, framed, onFrame, placement, f);
    TCanvas canvas(picture);
    canvas.Font = font;
    const TSize extent = canvas.TextExtent(caption);
    long long x = 0;
    switch (placement % 3) {
    case 0: x = (long long)r.Left + 1; break;
    case 1: x = ((long long)r.Left + r.Right) / 2 - extent.cx / 2; break;
    default: x = (long long)r.Right - extent.cx - 2; break;
    }
    const long long y = placement <= 2 ? (long long)r.Top + 1 : (long long)r.Bottom - extent.cy - 2;

    canvas.SetClipRect(r);
    if (!onFrame) {
        // A one-pixel shadow in the contrasting tone keeps the text readable on
        // any picture.
        canvas.Font.Color = ShadowColor(font.Color);
        canvas.TextOut(ToCoordinate(x + 1), ToCoordinate(y + 1), caption);
        canvas.Font.Color = font.Color;
    }
    canvas.TextOut(ToCoordinate(x), ToCoordinate(y), caption);
}

} // namespace

void AddFrameAndCaption(TBitmap& picture, bool AddCaption, const std::string& Caption, const TFont& CaptionFont,
                        std::uint8_t CaptionPlacement, bool AddFrame, bool PlaceCaptionOnFrame, std::int32_t FrameWidth,
                        std::int32_t FrameHeight, TColor FrameFillColor, std::int32_t OuterBorderWidth,
                        TColor OuterBorderColor, std::int32_t InnerBorderWidth, TColor InnerBorderColor)
{
    if (!AddCaption && !AddFrame)
        return;
    if (picture.PixelFormat() != pf24bit && picture.PixelFormat() != pf32bit)
        throw std::runtime_error("AddFrameAndCaption: the picture is not true-color.");
    const TFrame frame{FrameWidth, FrameHeight, OuterBorderWidth, InnerBorderWidth};
    if (AddFrame)
        DrawFrame(picture, frame, FrameFillColor, OuterBorderColor, InnerBorderColor);
    if (AddCaption)
        DrawCaption(picture, Caption, CaptionFont, CaptionPlacement, AddFrame, PlaceCaptionOnFrame && AddFrame,
                     frame);
}

TColor ShadowColor(TColor color)
{
    // Only plain colours exist here: the high byte (the system colours of the
    // original platform) is ignored.
    const TColor rgb = color & 0xFFFFFF;
    return GetRValue(rgb) + GetGValue(rgb) + GetBValue(rgb) <= 382 ? clWhite : clBlack;
}
