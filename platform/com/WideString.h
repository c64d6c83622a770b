#pragma once
// The wide-string type of the component interfaces (BSTR, WideString) and the
// one pair of conversions between it and the 8-bit text of the rest of the
// program, which is UTF-8 everywhere.

#include <string>
#include <string_view>

#include "comlayer_export.h"

using WideString = std::u16string;

// UTF-8 to UTF-16. A byte sequence that is not valid UTF-8 becomes U+FFFD for
// each offending byte, so no input is ever rejected or lost silently to a crash.
COMLAYER_EXPORT WideString Utf8ToWide(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
COMLAYER_EXPORT std::string WideToUtf8(std::u16string_view text);
