/*
 * Converts between registry export text (the .reg format) and a TRegTree of three hives holding
 * nested keys and typed values. ParseRegFile strips a UTF-8 byte order mark, rejects UTF-16 and
 * hands the text to TParser, which pulls lines from TLineReader, makes each [section] line the
 * current key and adds values under it. Any error throws TRegFileError with the line number.
 * FormatRegFile walks the hives in RegHiveName order and writes sections and values with CRLF
 * endings: strings quoted or as UTF-16LE hex(1), 4-byte DWORDs as dword:, and all else as wrapped
 * hex lists. Keys and values whose names SameRegName matches are merged.
 */
#include "RegFile.h"

#include <algorithm>
#include <cstdio>

#include "TextUtils.h"

namespace {

// After trimming, the first line must equal one of these two headers; FormatRegFile writes only
// Header.
constexpr std::string_view Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view OldHeader = "REGEDIT4";
// Value type numbers as held in TRegValue::Type; any other number is written and read as hex(n).
constexpr std::uint32_t TypeString = 1;
constexpr std::uint32_t TypeBinary = 3;
constexpr std::uint32_t TypeDWord = 4;
// Hex lines end with ",\" before this column, like the Windows export tool's.
constexpr std::size_t WrapColumn = 80;

// FoldAsciiCase runs only after the decimal test, so letters are compared against 'a' to 'f' in
// folded form.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldAsciiCase(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Parses 1 to maxDigits hex digits and nothing else; false otherwise.
bool ParseHexNumber(std::string_view s, std::size_t maxDigits, std::uint32_t& number)
{
    // With maxDigits of 8, at most 32 bits are shifted in, so "ffffffff" gives 0xFFFFFFFF without
    // overflow.
    if (s.empty() || s.size() > maxDigits)
        return false;
    // number may hold a partial value when false is returned; each caller calls Fail in that case.
    number = 0;
    for (const char c : s) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Quotes a piece of a bad line for an error message, shortened if long.
std::string Excerpt(std::string_view s)
{
    constexpr std::size_t Longest = 40;
    // A 50-character piece becomes its first 40 characters, then ...". Quotes inside the piece are
    // not escaped.
    return "\"" + std::string(s.substr(0, Longest)) + (s.size() > Longest ? "...\"" : "\"");
}

// Writes the 16-bit unit low byte first, as UTF-16LE.
void AppendUnit(std::vector<std::uint8_t>& out, char32_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Escapes exactly the two characters ReadQuoted accepts after a backslash, so a"b is written as
// "a\"b".
std::string EscapeQuoted(std::string_view s)
{
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A line break inside a quoted string would end the line in the file, so text
// with control characters (tab aside) is stored as hex(1) instead.
bool NeedsHexForm(std::string_view text)
{
    // The cast keeps UTF-8 bytes of 0x80 and above from counting as control characters.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

// column is the line's current width. Each byte except the last adds "xx,". After "@=hex:" (6
// columns), the break comes after the 24th byte, at column 78. ReadHexBytes sees the indent only
// after the joined line is trimmed.
void AppendHexBytes(std::string& out, std::size_t column, std::span<const std::uint8_t> data)
{
    static constexpr char Digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += Digits[data[i] >> 4];
        out += Digits[data[i] & 0x0F];
        if (i + 1 == data.size())
            break;
        out += ',';
        column += 3;
        // Room is kept for one more "xx," and the backslash.
        if (column + 4 > WrapColumn) {
            out += "\\\r\n  ";
            column = 2;
        }
    }
}

void AppendValue(std::string& out, const TRegValue& value)
{
    // An empty name is the default value, written as @. ParseValue reads @ back as an empty name.
    std::string line = value.Name.empty() ? std::string("@=") : EscapeQuoted(value.Name) + "=";
    // Only the string branches use this view; for TypeString, Data holds UTF-8, as ParseData
    // stores it.
    const std::string_view text(reinterpret_cast<const char*>(value.Data.data()), value.Data.size());
    std::vector<std::uint8_t> hexData;
    if (value.Type == TypeString && !NeedsHexForm(text)) {
        out += line + EscapeQuoted(text) + "\r\n";
        return;
    }
    // A type-4 value of any other length goes to the generic hex(%x) branch below.
    if (value.Type == TypeDWord && value.Data.size() == 4) {
        // Bytes are read low byte first, so {0x78, 0x56, 0x34, 0x12} prints 12345678. The cast
        // keeps the top byte's shift unsigned.
        const std::uint32_t number = value.Data[0] | (value.Data[1] << 8) | (value.Data[2] << 16)
            | (static_cast<std::uint32_t>(value.Data[3]) << 24);
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(number));
        out += line + "dword:" + digits + "\r\n";
        return;
    }
    // hex(1) holds UTF-16LE with a closing zero unit added by Utf8ToUtf16Le; Utf16LeToUtf8 removes
    // it again on reading.
    if (value.Type == TypeString) {
        hexData = Utf8ToUtf16Le(text);
        line += "hex(1):";
    } else if (value.Type == TypeBinary) {
        hexData = value.Data;
        line += "hex:";
    } else {
        char type[24];
        std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.Type));
        hexData = value.Data;
        line += type;
    }
    out += line;
    // The prefix length is the start column, so the first wrap allows for the name and
    // "hex(...):".
    AppendHexBytes(out, line.size(), hexData);
    out += "\r\n";
}

// Subkeys are written depth first in vector order, which is the order the parser added them, each
// under its full backslash path.
void AppendKey(std::string& out, const std::string& path, const TRegKey& key, bool isHive)
{
    // A hive always exists, so its own section is only needed for its values.
    if (!isHive || !key.Values.empty()) {
        out += "[" + path + "]\r\n";
        for (const TRegValue& value : key.Values)
            AppendValue(out, value);
        out += "\r\n";
    }
    for (const TRegKey& sub : key.SubKeys)
        AppendKey(out, path + "\\" + sub.Name, sub, false);
}

// Returning an existing match lets repeated section lines reach one key. push_back can move
// sibling keys, so SectionKey walks down from the hive again for each section line.
TRegKey& AddSubKey(TRegKey& key, std::string_view name)
{
    if (TRegKey* found = FindSubKey(key, name))
        return *found;
    key.SubKeys.push_back(TRegKey{std::string(name), {}, {}});
    return key.SubKeys.back();
}

// Hands out the file's lines one by one with their 1-based numbers.
class TLineReader {
public:
    explicit TLineReader(std::string_view text) : m_text(text) {}

    // One trailing \r is dropped, so LF and CRLF files both read. A final newline yields no extra
    // empty line. Every line, including blank and comment lines, advances the count.
    bool Next(std::string_view& line)
    {
        if (m_pos >= m_text.size())
            return false;
        std::size_t end = m_text.find('\n', m_pos);
        if (end == std::string_view::npos)
            end = m_text.size();
        line = m_text.substr(m_pos, end - m_pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_pos = end + 1;
        ++m_number;
        return true;
    }
    int Number() const { return m_number; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_number = 0;
};

class TParser {
public:
    explicit TParser(std::string_view text) : m_lines(text) {}

    // An empty text makes the first Next fail and leave line empty, so the header check rejects
    // it.
    TRegTree Parse()
    {
        std::string_view line;
        m_lines.Next(line);
        line = TrimSpacesAndTabs(line);
        if (line != Header && line != OldHeader)
            Fail("the first line is not \"" + std::string(Header) + "\"");
        while (m_lines.Next(line)) {
            // Continuation lines don't update this number, so an error in a joined hex list
            // reports the list's first line.
            m_lineNumber = m_lines.Number();
            line = TrimSpacesAndTabs(line);
            if (line.empty() || line.front() == ';')
                continue;
            if (line.front() == '[') {
                m_key = &SectionKey(line);
            } else {
                std::string joined(line);
                // A line ending in a backslash goes on in the next one (long hex lists).
                while (!joined.empty() && joined.back() == '\\' && m_lines.Next(line)) {
                    joined.pop_back();
                    joined += TrimSpacesAndTabs(line);
                }
                // A backslash on the file's last line has no following line to join, so it is
                // dropped here.
                if (!joined.empty() && joined.back() == '\\')
                    joined.pop_back();
                ParseValue(joined);
            }
        }
        // The tree is moved out, so a second Parse call would not return it again.
        return std::move(m_tree);
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { throw TRegFileError(m_lineNumber, what); }

    TRegKey& SectionKey(std::string_view line)
    {
        // The line is trimmed and starts with '[', so back() has a character to read. "[]" passes
        // this test and then fails as an unknown hive.
        if (line.back() != ']' || line.size() < 2)
            Fail("a key line without its closing \"]\"");
        std::string_view path = line.substr(1, line.size() - 2);
        if (!path.empty() && path.front() == '-')
            Fail("a line that deletes a key, which a store file cannot hold");
        const std::size_t slash = path.find('\\');
        const std::string_view hiveName = path.substr(0, slash);
        TRegKey* key = nullptr;
        // The index found is the Hives slot that FormatRegFile writes under the same name.
        for (std::size_t i = 0; i < 3; ++i) {
            if (SameRegName(hiveName, RegHiveName(i)))
                key = &m_tree.Hives[i];
        }
        if (!key)
            Fail("unknown hive " + Excerpt(hiveName));
        if (slash == std::string_view::npos)
            return *key;
        // A doubled or trailing backslash gives an empty name and fails; missing keys along the
        // path are created.
        path.remove_prefix(slash + 1);
        for (;;) {
            const std::size_t next = path.find('\\');
            const std::string_view name = path.substr(0, next);
            if (name.empty())
                Fail("an empty key name in " + Excerpt(line));
            key = &AddSubKey(*key, name);
            if (next == std::string_view::npos)
                return *key;
            path.remove_prefix(next + 1);
        }
    }

    // Reads "..." with \\ and \" escapes from the front of rest.
    std::string ReadQuoted(std::string_view& rest) const
    {
        // rest[0] is taken to be the opening quote. On return, rest begins just after the closing
        // quote. In the file, "a\\b" yields a\b.
        std::string out;
        std::size_t i = 1;
        for (; i < rest.size() && rest[i] != '"'; ++i) {
            if (rest[i] == '\\') {
                if (i + 1 >= rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != '"'))
                    Fail("an unknown escape " + Excerpt(rest.substr(i, 2)) + " in quoted text");
                ++i;
            }
            out += rest[i];
        }
        if (i >= rest.size())
            Fail("quoted text without its closing quote");
        rest.remove_prefix(i + 1);
        return out;
    }

    // " 01, 2,ff " gives {1, 2, 255}. A trailing comma leaves an empty remainder and ends the
    // list, but ",," makes an empty item, which fails.
    std::vector<std::uint8_t> ReadHexBytes(std::string_view list) const
    {
        std::vector<std::uint8_t> bytes;
        list = TrimSpacesAndTabs(list);
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view item = TrimSpacesAndTabs(list.substr(0, comma));
            std::uint32_t byte = 0;
            if (!ParseHexNumber(item, 2, byte))
                Fail("a bad hex byte " + Excerpt(item));
            bytes.push_back(static_cast<std::uint8_t>(byte));
            if (comma == std::string_view::npos)
                break;
            list = TrimSpacesAndTabs(list.substr(comma + 1));
        }
        return bytes;
    }

    void ParseValue(std::string_view line)
    {
        if (!m_key)
            Fail("value line without a key");
        if (line.empty())
            Fail("a continuation line without a value");
        TRegValue value;
        std::string_view rest = line;
        if (rest.front() == '@')
            rest.remove_prefix(1);
        else if (rest.front() == '"')
            value.Name = ReadQuoted(rest);
        else
            Fail("a line that is neither a key nor a value: " + Excerpt(line));
        rest = TrimSpacesAndTabs(rest);
        if (rest.empty() || rest.front() != '=')
            Fail("a value name without \"=\"");
        rest = TrimSpacesAndTabs(rest.substr(1));
        ParseData(rest, value);
        // A repeated name replaces the old type and data and keeps the value's place in the list.
        if (TRegValue* old = FindValue(*m_key, value.Name)) {
            old->Type = value.Type;
            old->Data = std::move(value.Data);
        } else {
            m_key->Values.push_back(std::move(value));
        }
    }

    // Strings from either form end up as UTF-8 bytes without a terminator. dword: takes 1 to 8 hex
    // digits and stores them as 4 bytes, low byte first.
    void ParseData(std::string_view rest, TRegValue& value) const
    {
        if (!rest.empty() && rest.front() == '"') {
            const std::string text = ReadQuoted(rest);
            if (!TrimSpacesAndTabs(rest).empty())
                Fail("text after the value: " + Excerpt(rest));
            value.Type = TypeString;
            value.Data.assign(text.begin(), text.end());
        } else if (StartsWithNoCase(rest, "dword:")) {
            std::uint32_t number = 0;
            if (!ParseHexNumber(TrimSpacesAndTabs(rest.substr(6)), 8, number))
                Fail("a bad DWORD " + Excerpt(rest));
            value.Type = TypeDWord;
            value.Data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
        } else if (StartsWithNoCase(rest, "hex:")) {
            value.Type = TypeBinary;
            value.Data = ReadHexBytes(rest.substr(4));
        } else if (StartsWithNoCase(rest, "hex(")) {
            // "hex(7):00" gives type 7 with data starting after "):". The type is read as hex, so
            // hex(b) is type 11.
            const std::size_t close = rest.find("):");
            if (close == std::string_view::npos || !ParseHexNumber(rest.substr(4, close - 4), 8, value.Type))
                Fail("a bad value type " + Excerpt(rest));
            value.Data = ReadHexBytes(rest.substr(close + 2));
            if (value.Type == TypeString) {
                if (value.Data.size() % 2 != 0)
                    Fail("a UTF-16 string with an odd number of bytes");
                const std::string text = Utf16LeToUtf8(value.Data);
                value.Data.assign(text.begin(), text.end());
            } else if (value.Type == TypeDWord && value.Data.size() != 4) {
                Fail("a DWORD that is not 4 bytes long");
            }
        } else if (rest == "-") {
            Fail("a line that deletes a value, which a store file cannot hold");
        } else {
            Fail("unknown value data " + Excerpt(rest));
        }
    }

    TLineReader m_lines;
    int m_lineNumber = 1;
    TRegTree m_tree;
    // Stays null until the first section line, so any value line before one fails.
    TRegKey* m_key = nullptr;
};

} // namespace

std::string_view RegHiveName(std::size_t hive)
{
    // The index order matches TRegTree::Hives. hive is not range-checked and must be below 3.
    static constexpr std::string_view Names[3] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
    return Names[hive];
}

bool SameRegName(std::string_view a, std::string_view b)
{
    return SameText(a, b);
}

namespace {

// The item (subkey or value) of that name, or null.
template <class TItem>
TItem* FindNamed(std::vector<TItem>& items, std::string_view name)
{
    // This is a linear search that returns the first name SameRegName matches.
    for (TItem& item : items) {
        if (SameRegName(item.Name, name))
            return &item;
    }
    return nullptr;
}

} // namespace

TRegKey* FindSubKey(TRegKey& key, std::string_view name)
{
    return FindNamed(key.SubKeys, name);
}

const TRegKey* FindSubKey(const TRegKey& key, std::string_view name)
{
    // The const overloads reuse the mutable search and hand back a const pointer.
    return FindSubKey(const_cast<TRegKey&>(key), name);
}

TRegValue* FindValue(TRegKey& key, std::string_view name)
{
    return FindNamed(key.Values, name);
}

const TRegValue* FindValue(const TRegKey& key, std::string_view name)
{
    return FindValue(const_cast<TRegKey&>(key), name);
}

std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes)
{
    // An odd final byte is dropped; ParseData rejects odd lengths before calling this.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // Only one trailing zero unit is removed, which is the terminator written by Utf8ToUtf16Le.
    if (!units.empty() && units.back() == 0)
        units.pop_back();
    return Utf16ToUtf8(units);
}

std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view text)
{
    std::vector<std::uint8_t> out;
    // Each UTF-8 byte gives at most one UTF-16 unit, plus one unit for the terminator.
    out.reserve(2 * text.size() + 2);
    for (const char16_t unit : Utf8ToUtf16(text))
        AppendUnit(out, unit);
    AppendUnit(out, 0);
    return out;
}

TRegTree ParseRegFile(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        throw TRegFileError(1, "the file is UTF-16 text; only UTF-8 is read");
    // A blank or whitespace-only file yields an empty tree without requiring the header.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return {};
    return TParser(text).Parse();
}

std::string FormatRegFile(const TRegTree& tree)
{
    std::string out = std::string(Header) + "\r\n\r\n";
    for (std::size_t i = 0; i < 3; ++i)
        AppendKey(out, std::string(RegHiveName(i)), tree.Hives[i], true);
    return out;
}
