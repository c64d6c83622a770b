/*
 * Decodes UTF-8 one code point at a time with NextCodePoint, and the other conversions build on
 * it: Utf8ToCodePoints and Utf8ToUtf16 loop over it, and Utf16ToUtf8 joins surrogate pairs and
 * encodes through AppendUtf8. The trimming and case helpers work on raw bytes and decode nothing.
 * Malformed input never stops a loop, because each NextCodePoint call moves the index forward by
 * at least one byte and yields U+FFFD where it cannot decode.
 */
#include "TextUtils.h"

namespace {

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Strips the bytes strip accepts from the front and then from the back; a text made only of such
// bytes comes back empty.
std::string_view TrimIf(std::string_view text, bool (*strip)(unsigned char))
{
    while (!text.empty() && strip(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && strip(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

char32_t NextCodePoint(std::string_view text, std::size_t& i, TBadUtf8 bad)
{
    // Precondition i < text.size(): text[i] is read without a check.
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t extra;    // continuation bytes after the lead
    char32_t c;
    char32_t least;       // the smallest code point that needs them
    // The lead's high bits give the sequence length and its low bits the first payload bits; least
    // is what rejects overlong forms. Leads F5..F7 pass the four-byte test but decode above
    // U+10FFFF and are rejected below.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
        // Only a continuation byte 80..BF or a lead F8..FF gets here: neither can start a
        // character, so one U+FFFD for one byte.
        ++i;
        return ReplacementCharacter;
    }
    // read counts the lead plus the continuation bytes seen. It stops early at the end of text, or
    // at a byte that is not a continuation, which then starts the next call.
    std::size_t read = 1;
    for (; read <= extra && i + read < text.size(); ++read) {
        const auto next = static_cast<unsigned char>(text[i + read]);
        if (!IsContinuation(next))
            break;
        c = (c << 6) | (next & 0x3F);
    }
    const bool complete = read > extra;
    if (complete && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
        i += read;
        return c;
    }
    // Example E2 82 41: read is 2, so WholeSequence resumes at 41 after one U+FFFD, while EachByte
    // resumes at 82, which then yields its own U+FFFD as a stray continuation.
    i += bad == TBadUtf8::EachByte ? 1 : read;
    return ReplacementCharacter;
}

std::u32string Utf8ToCodePoints(std::string_view text, TBadUtf8 bad)
{
    std::u32string out;
    // Each byte yields at most one code point, so the byte count bounds the result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        out.push_back(NextCodePoint(text, i, bad));
    return out;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i, TBadUtf8::EachByte);
        // Above U+FFFF a surrogate pair is written: U+1F4F7 minus 0x10000 is 0xF4F7, giving D83D
        // and then DCF7.
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate counts only when a low one follows it: D83D DCF7 gives 0x10000 + (0x3D
        // << 10) + 0xF7 = U+1F4F7, and i skips the low unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = ReplacementCharacter;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string_view Trim(std::string_view text)
{
    // Every byte from 00 to 20 is stripped; DEL and the bytes from 80 up, and so any multibyte
    // character such as a no-break space, stay.
    return TrimIf(text, [](unsigned char c) { return c <= ' '; });
}

std::string_view TrimSpacesAndTabs(std::string_view text)
{
    return TrimIf(text, [](unsigned char c) { return c == ' ' || c == '\t'; });
}

char FoldAsciiCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(std::string_view a, std::string_view b)
{
    // Different lengths never match; otherwise the bytes are compared after folding, so bytes
    // outside A..Z must be equal as they are.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The length check comes first because substr would otherwise hand back all of a shorter text
    // and compare it with the prefix.
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}
