#pragma once
// The one place where the program's own text, colour and font types meet
// Qt's. Text is UTF-8 (std::string) or UTF-16 (WideString) in the program and
// QString in widgets; colours are 0x00BBGGRR; font sizes are points.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <string>
#include <string_view>

#include "Graphics.h"
#include "TBitmap.h"
#include "WideString.h"

// Malformed UTF-8 becomes U+FFFD, as everywhere else in the program.
QString ToQString(std::string_view utf8);
QString ToQString(std::u16string_view wide);
std::string ToUtf8(const QString& text);
WideString ToWide(const QString& text);

QColor ToQColor(TColor color);
// The alpha channel is dropped: TColor has none.
TColor ToTColor(const QColor& color);

// Name, size and styles; TFont's colour is not a property of a QFont. A size
// of 0 or less keeps Qt's default size.
QFont ToQFont(const TFont& font);
// The colour is the caller's (a QFont has none).
TFont ToTFont(const QFont& font, TColor color = clBlack);

// A copy of picture (any pixel format) as a 24-bit image, for the clipboard
// and the printer; a null image for an empty picture.
QImage ToQImage(const TBitmap& picture);
