/*
 * Finds a scalable font through fontconfig and draws caption text with FreeType. The constructor
 * matches the family, weight and slant to a font file, then opens it at a pixel size derived from
 * the point size and resolution. It also works out the ascent, descent, underline and strike-out
 * in whole pixels. Layout walks the text's code points and accumulates unhinted advances and
 * kerning in 16.16 pixels. Advance only measures that run, while Render places each glyph at its
 * fractional pen position and passes gray coverage bitmaps to a callback. Render changes the
 * face's transform while it runs and resets it before returning.
 */
#include "FontRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "TextUtils.h"

namespace {

// Matching is serialised: captions may be drawn on several threads at once.
std::mutex g_fontconfigLock;

struct TConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

// The configuration fonts are matched with, loaded on first use and released
// at exit. It is our own rather than fontconfig's process-wide default, which
// is never released (leak checkers report it) and which other users of
// fontconfig in the process may change. Call with g_fontconfigLock held.
FcConfig* Configuration()
{
    // A function-local static is initialised once. If loading fails it stays null, and every later
    // MatchFont call throws.
    static const std::unique_ptr<FcConfig, TConfigDeleter> config(FcInitLoadConfigAndFonts());
    return config.get();
}

// File and Index identify the face within a font file. Embolden and Matrix carry the emboldening
// and transform that the matched pattern may request. HasMatrix records whether Matrix was filled
// in.
struct TFontMatch {
    std::string File;
    int Index = 0;
    std::string Family;
    bool Embolden = false;
    bool HasMatrix = false;
    FcMatrix Matrix{};
};

struct TPatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using TPattern = std::unique_ptr<FcPattern, TPatternDeleter>;

TFontMatch MatchFont(const std::string& name, bool bold, bool italic)
{
    std::lock_guard lock(g_fontconfigLock);
    FcConfig* config = Configuration();
    TPattern pattern(FcPatternCreate());
    if (!config || !pattern)
        throw std::runtime_error("Font: fontconfig cannot start to match \"" + name + "\".");
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Captions are drawn at any size: outline fonts only.
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Configuration rules are applied before defaults fill any unset fields, and both must run
    // before FcFontMatch.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    TPattern match(FcFontMatch(config, pattern.get(), &result));

    TFontMatch found;
    FcChar8* text = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &text) != FcResultMatch || !text)
        throw std::runtime_error("Font: no font file matches \"" + name + "\".");
    found.File = reinterpret_cast<const char*>(text);
    // If the match has no index, Index stays 0, the first face in the file.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.Index);
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &text) == FcResultMatch && text)
        found.Family = reinterpret_cast<const char*>(text);
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
        found.Embolden = embolden == FcTrue;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
        found.HasMatrix = true;
        found.Matrix = *matrix;
    }
    return found;
}

// Font units to pixels at the face's current size.
double ToPixels(FT_Face face, long units)
{
    // FT_MulFix with y_scale gives 26.6 pixels. For example, a 2048-unit em at a scale of 16
    // pixels gives 1024, which is 16.0 after dividing by 64.
    return double(FT_MulFix(units, face->size->metrics.y_scale)) / 64.0;
}

int RoundToInt(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

TFontRenderer::TFontRenderer(const TFont& font, int pixelsPerInch)
    : m_name(font.Name), m_size(font.Size), m_bold(font.Style.Contains(fsBold)),
      m_italic(font.Style.Contains(fsItalic)), m_pixelsPerInch(pixelsPerInch)
{
    const TFontMatch match = MatchFont(m_name, m_bold, m_italic);
    m_family = match.Family;
    m_embolden = match.Embolden;
    if (match.HasMatrix) {
        // fontconfig's double matrix becomes FreeType 16.16 fixed point. For example, 1.0 becomes
        // 65536 and a shear of 0.2 becomes 13107.
        m_matrix[0] = std::lrint(match.Matrix.xx * 65536.0);
        m_matrix[1] = std::lrint(match.Matrix.xy * 65536.0);
        m_matrix[2] = std::lrint(match.Matrix.yx * 65536.0);
        m_matrix[3] = std::lrint(match.Matrix.yy * 65536.0);
    }
    // The character height in pixels; sizes in whole points at 96 pixels per
    // inch never fall on a half.
    const double pixels = std::fabs(std::nearbyint(double(m_size) * pixelsPerInch / 72.0));
    // The size is clamped to 1..65535, so 12 pt at 96 ppi gives 16 and a size of 0 gives 1.
    m_pixelSize = pixels < 1 ? 1 : pixels > 0xFFFF ? 0xFFFF : static_cast<int>(pixels);

    // Each renderer owns its library and face. The failure path releases both here because the
    // destructor does not run when the constructor throws.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw std::runtime_error("Font: FreeType cannot start.");
    FT_Face face = nullptr;
    if (FT_New_Face(library, match.File.c_str(), match.Index, &face) != 0
        || FT_Set_Pixel_Sizes(face, 0, FT_UInt(m_pixelSize)) != 0) {
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
        throw std::runtime_error("Font: cannot open \"" + match.File + "\" at " + std::to_string(m_pixelSize)
                                 + " pixels.");
    }
    m_library = library;
    m_face = face;

    const FT_Size_Metrics& metrics = face->size->metrics;
    // Values in 26.6 are rounded up to whole pixels, so an ascender of 1000 (15.6 px) gives 16.
    // The descender is negative and is negated first.
    m_ascent = static_cast<int>((metrics.ascender + 63) >> 6);
    m_descent = static_cast<int>((-metrics.descender + 63) >> 6);

    if (face->underline_thickness > 0) {
        // underline_position is the centre of the stroke (FreeType moves the
        // post table's top edge down by half the thickness).
        m_underline.Thickness = std::max(1, RoundToInt(ToPixels(face, face->underline_thickness)));
        // Offset is measured downward from the baseline to the stroke's top edge. A position of -2
        // px with a thickness of 2 gives 2 - 1 = 1.
        m_underline.Offset
            = RoundToInt(-ToPixels(face, face->underline_position) - m_underline.Thickness / 2.0);
    } else {
        // Without font data, the thickness is about a fourteenth of the pixel size, and the stroke
        // sits halfway into the descent, rounded up.
        m_underline.Thickness = std::max(1, m_pixelSize / 14);
        m_underline.Offset = (m_descent + 1) / 2;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType reports version 0xFFFF when the font has no OS/2 table.
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        // yStrikeoutPosition is the top of the stroke above the baseline.
        m_strikeOut.Thickness = std::max(1, RoundToInt(ToPixels(face, os2->yStrikeoutSize)));
        // Negated so the offset is below-baseline positive, like the underline's, and points at
        // the stroke's top edge.
        m_strikeOut.Offset = -RoundToInt(ToPixels(face, os2->yStrikeoutPosition));
    } else {
        m_strikeOut.Thickness = m_underline.Thickness;
        // Places the stroke 30% of the ascent above the baseline, so an ascent of 16 gives -5.
        m_strikeOut.Offset = -RoundToInt(m_ascent * 0.3);
    }
}

TFontRenderer::~TFontRenderer()
{
    if (m_face)
        FT_Done_Face(m_face);
    if (m_library)
        FT_Done_FreeType(m_library);
}

bool TFontRenderer::Draws(const TFont& font, int pixelsPerInch) const
{
    // Compares the requested font and resolution, not the matched file. Two names that resolve to
    // the same file still count as different.
    return font.Name == m_name && font.Size == m_size && font.Style.Contains(fsBold) == m_bold
           && font.Style.Contains(fsItalic) == m_italic && pixelsPerInch == m_pixelsPerInch;
}

// Returns the total advance in 16.16 pixels. Each glyph is recorded with its pen position before
// it advances. Unmapped characters get index 0 and still advance. Kerning is skipped for the first
// glyph and whenever either index is 0.
std::int64_t TFontRenderer::Layout(const std::string& text, std::vector<TPlacedGlyph>* glyphs) const
{
    FT_Face face = m_face;
    const bool kerning = FT_HAS_KERNING(face);
    std::int64_t pen = 0;
    FT_UInt previous = 0;
    for (char32_t c : Utf8ToCodePoints(text, TBadUtf8::WholeSequence)) {
        const FT_UInt index = FT_Get_Char_Index(face, c);
        FT_Vector kern{0, 0};
        if (kerning && previous && index && FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern) == 0)
            pen += std::int64_t(kern.x) * 1024; // 26.6 to 16.16
        if (glyphs)
            glyphs->push_back({index, pen});
        FT_Fixed advance = 0;
        // If the advance cannot be read, the pen does not move for this glyph.
        if (FT_Get_Advance(face, index, FT_LOAD_NO_HINTING, &advance) == 0)
            pen += advance; // unhinted, 16.16
        previous = index;
    }
    return pen;
}

std::int64_t TFontRenderer::Advance(const std::string& text) const
{
    // Uses the same unhinted positions as Render, so measured widths match what is drawn.
    return Layout(text, nullptr);
}

// x and baseline are whole pixels. paint runs once for each glyph that yields a bitmap, and Pixels
// points into the face's glyph slot, which the next glyph load reuses.
void TFontRenderer::Render(const std::string& text, int x, std::int64_t baseline,
                           const std::function<void(const TGlyphCoverage&)>& paint) const
{
    std::vector<TPlacedGlyph> glyphs;
    Layout(text, &glyphs);
    FT_Face face = m_face;
    FT_Matrix matrix{m_matrix[0], m_matrix[1], m_matrix[2], m_matrix[3]};
    for (const TPlacedGlyph& glyph : glyphs) {
        // Each glyph keeps its fractional position: the outline is shifted by
        // the fraction before it is rendered, the whole pixels when painted.
        const std::int64_t origin = std::int64_t(x) * 65536 + glyph.PenX;
        // Floor division, so an origin of -1 gives a whole of -1 and a fraction of 65535.
        const std::int64_t whole = origin >= 0 ? origin / 65536 : -((-origin + 65535) / 65536);
        // Converts the fraction from 16.16 to 26.6, so a half pixel (32768) becomes 32.
        FT_Vector delta{FT_Pos((origin - whole * 65536) >> 10), 0};
        FT_Set_Transform(face, &matrix, &delta);
        // NO_BITMAP forces an outline, so the transform, shift and emboldening can apply. Glyphs
        // that fail to load are skipped.
        if (FT_Load_Glyph(face, glyph.Index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            continue;
        FT_GlyphSlot slot = face->glyph;
        if (m_embolden)
            FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Accepts only 8-bit gray bitmaps with top-down rows. Empty glyphs such as spaces draw
        // nothing.
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0 || bitmap.pitch <= 0)
            continue;
        TGlyphCoverage coverage;
        coverage.Left = whole + slot->bitmap_left;
        coverage.Top = baseline - slot->bitmap_top;
        coverage.Width = static_cast<int>(bitmap.width);
        coverage.Height = static_cast<int>(bitmap.rows);
        coverage.Pitch = bitmap.pitch;
        coverage.Pixels = bitmap.buffer;
        paint(coverage);
    }
    // Leaves the face untransformed for later loads.
    FT_Set_Transform(face, nullptr, nullptr);
}
