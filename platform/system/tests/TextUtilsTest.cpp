/*
 * Table tests for the UTF-8 and UTF-16 conversions, the two trims and the ASCII case comparisons;
 * each failure message names its case.
 */
#include <gtest/gtest.h>

#include "TextUtils.h"

namespace {

// A short name for U+FFFD, so that the expected results fit on a line.
constexpr char32_t R = ReplacementCharacter;

TEST(TextUtils, DecodesUtf8WithEitherReplacementForBrokenSequences)
{
    struct Case {
        const char* what;
        std::string utf8;
        std::u32string eachByte;
        std::u32string wholeSequence;
    };
    // A literal is split after a hex escape, as in a\x80 "b", so that the escape does not swallow
    // the following letter.
    const Case cases[] = {
        {"empty", "", U"", U""},
        {"every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7", U"a\u00E9\u20AC\U0001F4F7",
         U"a\u00E9\u20AC\U0001F4F7"},
        {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", U"\U0010FFFF"},
        {"stray continuation byte", "a\x80" "b", {U'a', R, U'b'}, {U'a', R, U'b'}},
        {"byte that never starts a character", "\xFF\xFE", {R, R}, {R, R}},
        {"cut off before another character", "\xE2\x82" "A", {R, R, U'A'}, {R, U'A'}},
        {"cut off at the end", "x\xF0\x9F\x93", {U'x', R, R, R}, {U'x', R}},
        {"lead byte alone", "\xC3", {R}, {R}},
        {"overlong slash", "\xC0\xAF", {R, R}, {R}},
        {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}, {R}},
        {"encoded surrogate", "\xED\xA0\x80", {R, R, R}, {R}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, {R}},
        {"lead byte F5", "\xF5\x80\x80\x80", {R, R, R, R}, {R}},
        {"Latin-1 text", "\xE9t\xE9", {R, U't', R}, {R, U't', R}},
    };
    // EachByte gives one U+FFFD for every byte it cannot decode, WholeSequence one for each broken
    // sequence. For x F0 9F 93, the cut-off four-byte lead takes all three bytes as one mark. In
    // the Latin-1 case, E9 announces three bytes but t is no continuation, so both modes resume at
    // t.
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCodePoints(c.utf8, TBadUtf8::EachByte), c.eachByte) << c.what;
        EXPECT_EQ(Utf8ToCodePoints(c.utf8, TBadUtf8::WholeSequence), c.wholeSequence) << c.what;
    }
}

TEST(TextUtils, ConvertsBetweenUtf8AndUtf16)
{
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    // Each pair converts both ways.
    const Case roundTrips[] = {
        {"empty", "", u""},
        {"ASCII", "Lumetta 1.0", u"Lumetta 1.0"},
        {"two and three bytes", "Caf\xC3\xA9 \xE2\x82\xAC", u"Caf\u00E9 \u20AC"},
        {"outside the basic plane", "\xF0\x9F\x93\xB7", u"\U0001F4F7"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : roundTrips) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.what;
    }

    // C0 AF is an overlong slash, and Utf8ToUtf16 decodes as EachByte, so it gives two U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("a\xC0\xAF" "b"), u"a\uFFFD\uFFFDb");
    // U+FFFD in UTF-8, which is what every unpaired surrogate becomes.
    const std::string replacement = "\xEF\xBF\xBD";
    const Case unpaired[] = {
        {"high surrogate alone", "x" + replacement + "y", std::u16string{u'x', 0xD800, u'y'}},
        {"high surrogate at the end", "x" + replacement, std::u16string{u'x', 0xDBFF}},
        {"low surrogate alone", replacement, std::u16string{0xDC00}},
        {"pair in the wrong order", replacement + replacement, std::u16string{0xDC00, 0xD800}},
    };
    for (const Case& c : unpaired)
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.what;
}

TEST(TextUtils, TrimsEveryControlByteOrOnlySpacesAndTabs)
{
    struct Case {
        std::string text;
        std::string trimmed;
        std::string spacesAndTabsTrimmed;
    };
    // DEL (7F) and the no-break space C2 A0 lie above the space byte, so they stay in both trims.
    // TrimSpacesAndTabs stops at the first \r or \x01 it meets.
    const Case cases[] = {
        {"", "", ""},
        {"  \t ", "", ""},
        {" a b\t", "a b", "a b"},
        {"\r\nkey = value\r\n", "key = value", "\r\nkey = value\r\n"},
        {"\t\r a \x01", "a", "\r a \x01"},
        {"\x1F" "x\x7F", "x\x7F", "\x1F" "x\x7F"},           // DEL is not a control byte here
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"}, // nor a no-break space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trim(c.text), c.trimmed) << '"' << c.text << '"';
        EXPECT_EQ(TrimSpacesAndTabs(c.text), c.spacesAndTabsTrimmed) << '"' << c.text << '"';
    }
}

TEST(TextUtils, ComparesButForTheCaseOfAsciiLetters)
{
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    // Only A..Z fold, so punctuation 32 apart from the letters still differs, and a trailing NUL
    // makes the lengths differ.
    const Case cases[] = {
        {"", "", true},
        {"Deutsch", "dEUTSCH", true},
        {"HKEY_CURRENT_USER", "hkey_current_user", true},
        {"Deutsch", "Deutsc", false},
        {"@[\\]^", "`{|}~", false},               // the bytes 32 apart from the letters
        {"\xC3\x84", "\xC3\xA4", false},           // Ä and ä: only ASCII folds
        {"Z", "z", true},
        {"A", std::string("a\0", 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
        // Both argument orders are checked, so the comparison must give the same answer either
        // way.
        EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
    EXPECT_EQ(FoldAsciiCase('Q'), 'q');
    EXPECT_EQ(FoldAsciiCase('\xC4'), '\xC4');

    EXPECT_TRUE(StartsWithNoCase("HKEY_Current_User\\Software", "hkey_current_user"));
    // An empty prefix matches any text, and a text shorter than the prefix never matches.
    EXPECT_TRUE(StartsWithNoCase("abc", ""));
    EXPECT_FALSE(StartsWithNoCase("hkey", "HKEY_"));
    EXPECT_FALSE(StartsWithNoCase("xkey_a", "HKEY_"));
}

} // namespace
