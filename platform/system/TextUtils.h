#pragma once
// Text helpers for every layer: UTF-8 and UTF-16 conversions, trimming and
// ASCII case folding. Text is UTF-8 everywhere in the program; none of these
// rejects or throws on bad input.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t ReplacementCharacter = U'\uFFFD';

// How a malformed UTF-8 sequence (a stray or invalid lead byte, a sequence cut
// short, an overlong form, a surrogate, a value beyond U+10FFFF) is replaced.
enum class TBadUtf8 {
    // One U+FFFD for its lead byte; decoding goes on at the next byte, so each
    // offending byte becomes one U+FFFD. Strings of the component interfaces
    // and the registry store.
    EachByte,
    // One U+FFFD for the lead byte together with the continuation bytes that
    // follow it. Text drawn on pictures: one mark where a character is broken.
    WholeSequence,
};

// Decodes the code point that starts at text[i] (i < text.size()) and moves i
// past what it read.
char32_t NextCodePoint(std::string_view text, std::size_t& i, TBadUtf8 bad = TBadUtf8::EachByte);

// Every code point of text.
std::u32string Utf8ToCodePoints(std::string_view text, TBadUtf8 bad);

// Appends c (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// UTF-8 to UTF-16; malformed input as TBadUtf8::EachByte.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// text without the bytes up to and including the space (blanks, line ends and
// other control characters) at either end. Settings, language files, camera
// data.
std::string_view Trim(std::string_view text);

// text without spaces and tabs at either end; other control characters stay.
// The registry store's file format, where only these separate the parts of a line.
std::string_view TrimSpacesAndTabs(std::string_view text);

// 'A'..'Z' to 'a'..'z'; every other byte as it is, whatever the locale.
char FoldAsciiCase(char c);

// a and b are equal but for the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);

// text starts with prefix, but for the case of ASCII letters.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
