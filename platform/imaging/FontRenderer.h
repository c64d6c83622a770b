#pragma once
// One font face at one pixel size, for TCanvas: the face fontconfig matches for
// a TFont ("Arial" becomes a metric-compatible face such as Liberation Sans),
// opened with FreeType. Text is UTF-8 (invalid bytes show as U+FFFD) and is
// laid out as one line with unhinted advances (linearHoriAdvance) and the
// legacy kerning table, so widths do not depend on hinting. Not shared between
// threads: each canvas has its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

// A line drawn under or through text: rows baseline + Offset to
// baseline + Offset + Thickness - 1 (positive offsets lie below the baseline).
struct TTextLine {
    int Offset = 0;
    int Thickness = 1;
};

// One rendered glyph: 8-bit coverage (0 none, 255 full), Width x Height,
// rows Pitch bytes apart, top-left pixel at (Left, Top) of the target.
struct TGlyphCoverage {
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    int Width = 0;
    int Height = 0;
    int Pitch = 0;
    const std::uint8_t* Pixels = nullptr;
};

class TFontRenderer {
public:
    // Opens fontconfig's match for font.Name with font.Style's bold and italic,
    // sized to Round(font.Size x pixelsPerInch / 72) pixels per em (the
    // character height; a negative size counts as its magnitude). Synthetic
    // bold and slant are applied when fontconfig asks for them. Throws
    // std::runtime_error when no font file can be opened at all.
    TFontRenderer(const TFont& font, int pixelsPerInch);
    ~TFontRenderer();
    TFontRenderer(const TFontRenderer&) = delete;
    TFontRenderer& operator=(const TFontRenderer&) = delete;

    // Whether this renderer draws font at pixelsPerInch (colour, underline and
    // strike-out do not matter: they are not part of the face).
    bool Draws(const TFont& font, int pixelsPerInch) const;

    // The family of the matched face ("Liberation Sans").
    const std::string& FamilyName() const { return m_family; }
    int PixelSize() const { return m_pixelSize; }

    // Pixels above and below the baseline, as FreeType sizes them (the ascender
    // rounded up, the descender down); their sum is the line height.
    int Ascent() const { return m_ascent; }
    int Descent() const { return m_descent; }

    // Advance width of text as one line, in 1/65536 pixel.
    std::int64_t Advance(const std::string& text) const;

    // From the face's own metrics: the underline (post table) and the
    // strike-out (OS/2 table; a quarter of the ascent when the face has none).
    TTextLine Underline() const { return m_underline; }
    TTextLine StrikeOut() const { return m_strikeOut; }

    // Renders text with its first glyph's origin at (x, baseline) and hands
    // each glyph's coverage to paint, in text order.
    void Render(const std::string& text, int x, std::int64_t baseline,
                const std::function<void(const TGlyphCoverage&)>& paint) const;

private:
    struct TPlacedGlyph {
        unsigned Index = 0;
        std::int64_t PenX = 0; // 1/65536 pixel from the line's start
    };
    std::int64_t Layout(const std::string& text, std::vector<TPlacedGlyph>* glyphs) const;

    std::string m_name;
    int m_size = 0;
    bool m_bold = false;
    bool m_italic = false;
    int m_pixelsPerInch = 0;

    std::string m_family;
    int m_pixelSize = 0;
    int m_ascent = 0;
    int m_descent = 0;
    TTextLine m_underline;
    TTextLine m_strikeOut;
    bool m_embolden = false;
    long m_matrix[4] = {0x10000, 0, 0, 0x10000}; // xx, xy, yx, yy in 16.16
    FT_LibraryRec_* m_library = nullptr;
    FT_FaceRec_* m_face = nullptr;
};
