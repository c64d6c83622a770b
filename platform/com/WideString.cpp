/*
 * Both conversions hand the text unchanged to the shared text utilities.
 */
#include "WideString.h"

#include "TextUtils.h"

WideString Utf8ToWide(std::string_view text)
{
    return Utf8ToUtf16(text);
}

std::string WideToUtf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}
