/*
 * Maps font styles to and from a comma-separated list of their names through one fixed table, and
 * makes temporary files in the system's temporary folder.
 */
#include "uUtils.h"

#include "SystemInfo.h"

namespace {

struct TStyleName {
    TFontStyle Style;
    const char* Name;
};
constexpr TStyleName StyleNames[] = {
    {fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}, {fsStrikeOut, "fsStrikeOut"}};

} // namespace

TScratchFile GetTempFile(const std::string& prefix)
{
    return TScratchFile(TempFolder(), prefix);
}

std::string FontStyleToText(TFontStyles styles)
{
    std::string text;
    for (const TStyleName& s : StyleNames) {
        if (styles.Contains(s.Style)) {
            if (!text.empty())
                text += ',';
            text += s.Name;
        }
    }
    return text;
}

TFontStyles TextToFontStyle(std::string_view text)
{
    TFontStyles styles;
    for (const TStyleName& s : StyleNames)
        if (text.find(s.Name) != std::string_view::npos)
            styles.Include(s.Style);
    return styles;
}
