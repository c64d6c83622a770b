/*
 * Tests conversion between UTF-8 and UTF-16 both ways, including a character outside the basic
 * plane, which becomes a surrogate pair. It also checks that broken input of either kind turns
 * into replacement characters rather than failing.
 */
#include <gtest/gtest.h>

#include "WideString.h"

TEST(WideString, ConvertsBothWaysIncludingOutsideTheBasicPlane)
{
    const std::string text = "Caf\xC3\xA9 \xC2\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7";  // Café © € camera
    const WideString wide = Utf8ToWide(text);
    EXPECT_EQ(wide, u"Caf\u00e9 \u00a9 \u20ac \U0001F4F7");
    EXPECT_EQ(WideToUtf8(wide), text);
    EXPECT_EQ(Utf8ToWide(""), u"");
}

TEST(WideString, BrokenInputBecomesReplacementCharacters)
{
    struct Case {
        std::string utf8;
        WideString expected;
    };
    // The expected output has one replacement per rejected byte: the overlong and surrogate
    // sequences are not taken as a single unit.
    const Case cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},             // byte that never starts a character
        {"\xC3", u"\uFFFD"},                     // cut off
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xE9t\xE9", u"\uFFFDt\uFFFD"},         // Latin-1 text
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToWide(c.utf8), c.expected);
    // A lone high surrogate in wide text becomes one replacement character in the UTF-8 output.
    EXPECT_EQ(WideToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");
}
