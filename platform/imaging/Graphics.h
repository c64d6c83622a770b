#pragma once
// Colours and fonts as the settings describe them.

#include <cstdint>
#include <initializer_list>
#include <string>

// 0x00BBGGRR: red in the low byte, green in the next, blue in the third.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;

constexpr std::uint8_t GetRValue(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t GetGValue(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t GetBValue(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
constexpr TColor RGB(int r, int g, int b) { return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)); }

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of font styles.
class TFontStyles {
public:
    constexpr TFontStyles() = default;
    constexpr TFontStyles(std::initializer_list<TFontStyle> styles)
    {
        for (TFontStyle s : styles)
            Include(s);
    }
    constexpr bool Contains(TFontStyle s) const { return (m_bits >> s) & 1u; }
    constexpr void Include(TFontStyle s) { m_bits |= 1u << s; }
    constexpr void Exclude(TFontStyle s) { m_bits &= ~(1u << s); }
    constexpr bool Empty() const { return m_bits == 0; }
    friend constexpr bool operator==(TFontStyles, TFontStyles) = default;

private:
    unsigned m_bits = 0;
};

// The face, size and look of text. Size is in points.
struct TFont {
    std::string Name = "Arial";
    int Size = 8;
    TColor Color = clBlack;
    TFontStyles Style;
    friend bool operator==(const TFont&, const TFont&) = default;
};
