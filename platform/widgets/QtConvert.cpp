/*
 * Converts between the program's text, colour, font and picture types and Qt's. Text always passes
 * through UTF-16: UTF-8 goes through Utf8ToUtf16 before QString::fromUtf16, and on the way back
 * QString's own UTF-16 buffer is read in place as char16_t. Colours map one channel at a time
 * through GetRValue and RGB. Fonts carry over name, size and the four styles. A picture is brought
 * to 24 bits and then copied into a QImage.
 */
#include "QtConvert.h"

#include <cmath>

#include "TextUtils.h"

QString ToQString(std::string_view utf8)
{
    return ToQString(std::u16string_view(Utf8ToUtf16(utf8)));
}

QString ToQString(std::u16string_view wide)
{
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string ToUtf8(const QString& text)
{
    // QString's UTF-16 units are read as char16_t, and size() counts code units, not characters,
    // so surrogate pairs pass through whole.
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

WideString ToWide(const QString& text)
{
    return WideString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QColor ToQColor(TColor color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

TColor ToTColor(const QColor& color)
{
    // toRgb first, so a colour held as HSV, CMYK or another spec still yields its red, green and
    // blue channels.
    const QColor rgb = color.toRgb();
    return RGB(rgb.red(), rgb.green(), rgb.blue());
}

QFont ToQFont(const TFont& font)
{
    QFont result(ToQString(font.Name));
    if (font.Size > 0)
        result.setPointSize(font.Size);
    result.setBold(font.Style.Contains(fsBold));
    result.setItalic(font.Style.Contains(fsItalic));
    result.setUnderline(font.Style.Contains(fsUnderline));
    result.setStrikeOut(font.Style.Contains(fsStrikeOut));
    return result;
}

TFont ToTFont(const QFont& font, TColor color)
{
    TFont result;
    result.Name = ToUtf8(font.family());
    // A font sized in pixels has no point size (-1); report the nearest points at 96 pixels per inch.
    result.Size = font.pointSize() > 0 ? font.pointSize()
                                        : static_cast<int>(std::lrint(font.pixelSize() * 72.0 / 96.0));
    result.Color = color;
    if (font.bold())
        result.Style.Include(fsBold);
    if (font.italic())
        result.Style.Include(fsItalic);
    if (font.underline())
        result.Style.Include(fsUnderline);
    if (font.strikeOut())
        result.Style.Include(fsStrikeOut);
    return result;
}

QImage ToQImage(const TBitmap& picture)
{
    if (picture.Empty())
        return {};
    TBitmap converted;
    // The QImage built below only wraps source's rows, and source may point into converted, which
    // lives only until this function returns; .copy() takes the pixels before then. Format_BGR888
    // matches rows stored as blue, green, red.
    const TBitmap* source = &In24Bits(picture, converted);
    return QImage(source->ScanLine(0), source->Width(), source->Height(), static_cast<qsizetype>(source->RowStride()),
                  QImage::Format_BGR888)
        .copy();
}
