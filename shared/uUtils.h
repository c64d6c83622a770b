#pragma once
// Small routines of the parameter set: temporary file names and the text form
// of a font style.

#include <filesystem>
#include <string>
#include <string_view>

#include "FileUtils.h"
#include "Graphics.h"

// A new, empty file in the temporary folder whose name starts with prefix,
// removed when the returned object ends (and when a fatal signal ends the
// program first). Its Path() is empty when the system cannot make one (folder
// missing, full or read-only).
TScratchFile GetTempFile(const std::string& prefix);

// "fsBold,fsItalic,fsUnderline,fsStrikeOut" for the styles that are set, in
// that order; empty for no style.
std::string FontStyleToText(TFontStyles styles);

// Each style is set when its name occurs anywhere in text (case-sensitive);
// everything else in the text is ignored.
TFontStyles TextToFontStyle(std::string_view text);
