/*
 * Tests the conversions between the program's text, colours and fonts and Qt's own types: UTF-8
 * and UTF-16 text in both directions, TColor with red in the low byte, and a TFont's name, size
 * and styles, including a zero size and a font sized in pixels.
 */
#include "QtConvert.h"

#include <QFontInfo>

#include <gtest/gtest.h>

TEST(QtConvert, TextRoundTripsThroughQStringInBothEncodings)
{
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xB7"; // Grüße € and a camera (outside the BMP)
    const QString q = ToQString(utf8);
    EXPECT_EQ(q.size(), 10); // the camera takes a surrogate pair
    EXPECT_EQ(q.at(2), QChar(0x00FC));
    EXPECT_EQ(ToUtf8(q), utf8);
    EXPECT_EQ(ToWide(q), u"Gr\u00FC\u00DFe \u20AC \U0001F4F7");
    // A round trip through UTF-16 gives back the same QString, and an empty view gives an empty
    // string.
    EXPECT_EQ(ToQString(std::u16string_view(ToWide(q))), q);
    EXPECT_TRUE(ToQString(std::string_view()).isEmpty());
}

TEST(QtConvert, MalformedUtf8BecomesReplacementCharacters)
{
    // The explicit length 4 ends the input right after a lead byte, so that sequence is
    // incomplete; each bad sequence becomes one U+FFFD.
    const QString q = ToQString(std::string_view("a\xFF" "b\xC3", 4));
    EXPECT_EQ(q, QString::fromUtf16(u"a\uFFFDb\uFFFD"));
}

TEST(QtConvert, ColoursKeepRedInTheLowByte)
{
    struct Case { TColor color; int r, g, b; };
    const Case cases[] = {{clBlack, 0, 0, 0}, {clWhite, 255, 255, 255}, {0x0000FF, 255, 0, 0},
                          {0x00FF00, 0, 255, 0}, {0xFF0000, 0, 0, 255}, {0x123456, 0x56, 0x34, 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.color);
        const QColor q = ToQColor(c.color);
        EXPECT_EQ(q.red(), c.r);
        EXPECT_EQ(q.green(), c.g);
        EXPECT_EQ(q.blue(), c.b);
        // ToTColor must give back exactly the same TColor, so the round trip keeps all 24 colour
        // bits.
        EXPECT_EQ(ToTColor(q), c.color);
    }
    EXPECT_EQ(ToTColor(QColor(10, 20, 30, 40)), RGB(10, 20, 30)); // alpha dropped
    EXPECT_EQ(ToTColor(QColor::fromHsv(0, 255, 255)), RGB(255, 0, 0)); // other colour models too
}

TEST(QtConvert, FontsKeepNameSizeAndEveryStyle)
{
    TFont font;
    font.Name = "Arial";
    font.Size = 14;
    font.Style = {fsBold, fsUnderline};
    const QFont q = ToQFont(font);
    EXPECT_EQ(q.family(), "Arial");
    EXPECT_EQ(q.pointSize(), 14);
    EXPECT_TRUE(q.bold());
    EXPECT_FALSE(q.italic());
    EXPECT_TRUE(q.underline());
    EXPECT_FALSE(q.strikeOut());
    EXPECT_EQ(ToTFont(q, RGB(1, 2, 3)), (TFont{"Arial", 14, RGB(1, 2, 3), {fsBold, fsUnderline}}));

    font.Style = {fsItalic, fsStrikeOut};
    font.Size = 0; // keeps Qt's default instead of an invalid size
    const QFont other = ToQFont(font);
    EXPECT_GT(other.pointSize(), 0);
    EXPECT_EQ(ToTFont(other).Style, (TFontStyles{fsItalic, fsStrikeOut}));

    QFont pixels("Arial");
    pixels.setPixelSize(16); // 16 pixels at 96 per inch are 12 points
    EXPECT_EQ(ToTFont(pixels).Size, 12);
}
