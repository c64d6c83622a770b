/*
 * Defines the GUID value with member-wise equality and ordering, and reads its hyphenated hex text
 * form. TryParseGuid checks the layout, then fills each field from fixed offsets through Hex and
 * HexDigit. MakeGuid runs the same parse at compile time, and GuidToString prints the reverse,
 * upper-case form.
 */
#pragma once
// Globally unique identifiers of classes, interfaces and type libraries.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "comlayer_export.h"

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    // Ordering compares Data1, Data2, Data3, then the Data4 bytes, in declaration order.
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;

namespace guid_detail {

constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool Hex(std::string_view s, std::size_t pos, int digits, std::uint32_t& out)
{
    out = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(s[pos + i]);
        if (d < 0)
            return false;
        // The most significant digit comes first: "4455" gives ((4*16+4)*16+5)*16+5 = 0x4455.
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

} // namespace guid_detail

// Reads "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, any case).
// Returns false for anything else.
constexpr bool TryParseGuid(std::string_view text, GUID& guid)
{
    // Braces are stripped only as a pair; a lone brace leaves 37 characters and fails the size
    // check below.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    std::uint32_t v = 0;
    if (!guid_detail::Hex(text, 0, 8, v))
        return false;
    guid.Data1 = v;
    if (!guid_detail::Hex(text, 9, 4, v))
        return false;
    guid.Data2 = static_cast<std::uint16_t>(v);
    if (!guid_detail::Hex(text, 14, 4, v))
        return false;
    guid.Data3 = static_cast<std::uint16_t>(v);
    // These are the Data4 offsets: two bytes after the third hyphen, then six after the fourth
    // hyphen at 23.
    const std::size_t positions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!guid_detail::Hex(text, positions[i], 2, v))
            return false;
        guid.Data4[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

// Compile-time GUID from its registry text; a malformed literal does not compile.
consteval GUID MakeGuid(std::string_view text)
{
    GUID guid;
    if (!TryParseGuid(text, guid))
        throw std::invalid_argument("malformed GUID literal");
    return guid;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry holds it.
COMLAYER_EXPORT std::string GuidToString(const GUID& guid);
