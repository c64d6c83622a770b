#pragma once
// Caption placeholders: three-character tokens that stand for something of the
// picture being enhanced, replaced just before the picture goes to the engine.
//   {C}  the copyright sign
//   {F}  the picture file's name without folder and last extension
//   {D}  the picture's date in the user's short date format (PictureDateText)
// The letter is compared without regard to case (a to z). Any other letter, or a
// token whose replacement is empty or only blanks and control characters, stays
// in the text as it is. The text is UTF-8; positions are bytes, and since every
// token is ASCII a multi-byte character is never split.

#include <string>
#include <string_view>

#include "WideString.h"

// Rewrites a parameter text with its caption expanded: the result is the
// complete text of all groups in the form TParameters::ToText gives it, whatever
// the layout of the given text (keys the parameter set does not know are gone).
// When the parameter set cannot read or write the text (no temporary file), the
// text is set back to what it was and the failure is passed on.
void ExpandCaption(WideString& text, const std::string& path);

// Replaces the tokens of caption from left to right. A replacement is inserted
// once and never scanned again, so a file name holding "{F}" or "{D}" cannot
// make the caption grow.
void ExpandMetaCharacters(std::string& caption, const std::string& path);

// The replacement of one token ("{C}", "{f}", ...); empty for anything else.
// "{D}" loads the picture file every time it is resolved.
WideString ResolveMetaCharacter(std::string_view token, const std::string& path);
