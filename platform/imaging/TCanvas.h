#pragma once
// A small drawing surface on a 24-bit or 32-bit TBitmap: filled rectangles with
// an outline, pictures drawn unscaled or stretched, and one line of text. Every
// drawing is clipped to the picture and to ClipRect, so no coordinate, however
// far off, writes outside the picture.

#include <functional>
#include <memory>
#include <string>

#include "Graphics.h"
#include "TBitmap.h"

class TFontRenderer;

// A rectangle that includes its left and top edges and excludes its right and
// bottom edges.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

struct TPen {
    TColor Color = clBlack;
    // Pixels; any width below 1 draws one pixel wide.
    int Width = 1;
};

struct TBrush {
    TColor Color = clWhite;
};

// Runs body(begin, end) over ranges that together cover [0, count) once; the
// caller may split the work across threads. An empty runner runs it in one go.
using TRowRunner = std::function<void(int count, const std::function<void(int begin, int end)>& body)>;

class TCanvas {
public:
    // Draws on bitmap, which must stay alive and keep its size while the canvas
    // is used. Throws std::runtime_error unless it is 24-bit or 32-bit.
    explicit TCanvas(TBitmap& bitmap);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    // Text font: Size in points at PixelsPerInch; Color is the text colour.
    TFont Font;
    int PixelsPerInch = 96;

    // Drawing is limited to this rectangle (and always to the picture).
    // Initially the whole picture.
    TRect ClipRect() const { return m_clip; }
    void SetClipRect(const TRect& rect);
    void ResetClipRect();

    // Fills rect with the brush colour.
    void FillRect(const TRect& rect);

    // A rectangle filled with the brush and outlined with the pen. The outline
    // runs along the columns left and right - 1 and the rows top and bottom - 1;
    // a pen of width w covers the w pixels from c - w div 2 of each such line c,
    // so odd widths are centred and even ones lean to the top left.
    void Rectangle(int left, int top, int right, int bottom);

    // Copies picture unscaled with its top-left pixel at (x, y). picture must
    // have the canvas's pixel format.
    void Draw(int x, int y, const TBitmap& picture);

    // Draws picture (24-bit or 32-bit) scaled to rect with a bilinear filter:
    // target pixel centres map onto source pixel centres, sources are clamped
    // at the edges, weights are 1/256 steps and every channel is rounded half
    // to even. Integer arithmetic, so the result is the same on every machine
    // and however runRows splits the rows.
    void StretchDraw(const TRect& rect, const TBitmap& picture, const TRowRunner& runRows = {});

    // Width of text (UTF-8) as one line with the font's unhinted advances and
    // kerning, rounded; height is the font's line height (ascent + descent).
    TSize TextExtent(const std::string& text);

    // Draws text (UTF-8) with the top of its line at y, transparently: the
    // glyphs' anti-aliased coverage is blended onto the pixels in Font.Color.
    // Underline and strike-out are filled lines as long as the text's extent.
    void TextOut(int x, int y, const std::string& text);

    // The font renderer of the current Font (fontconfig's match for it).
    const TFontRenderer& Renderer();

private:
    void FillClipped(long long left, long long top, long long right, long long bottom, TColor color);

    TBitmap& m_bitmap;
    int m_bytesPerPixel;
    TRect m_clip;
    std::unique_ptr<TFontRenderer> m_renderer;
};
