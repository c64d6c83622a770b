#include "uMetaCharacters.h"

#include "uExif.h"
#include "uParameters.h"

namespace {

bool Blank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// True when text is empty or only blanks and control characters.
bool BlankText(std::string_view text)
{
    for (char c : text)
        if (!Blank(c))
            return false;
    return true;
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// "IMG_0042" for "/photos/IMG_0042.JPG": after the last folder separator, cut
// at the last dot; a name without a dot is kept whole.
std::string FileTitle(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}

} // namespace

WideString ResolveMetaCharacter(std::string_view token, const std::string& path)
{
    std::string upper(token);
    for (char& c : upper)
        c = UpperAscii(c);
    if (upper == "{C}")
        return u"\u00A9";
    if (upper == "{F}")
        return Utf8ToWide(FileTitle(path));
    if (upper == "{D}")
        return Utf8ToWide(PictureDateText(path));
    return {};
}

void ExpandMetaCharacters(std::string& caption, const std::string& path)
{
    // A token needs three bytes from i on, so the scan stops two bytes before
    // the end; the length is read anew as replacements change it.
    std::size_t i = 0;
    while (i + 2 < caption.size()) {
        if (caption[i] == '{' && caption[i + 2] == '}') {
            const std::string replacement = WideToUtf8(ResolveMetaCharacter(std::string_view(caption).substr(i, 3), path));
            if (!BlankText(replacement)) {
                caption.replace(i, 3, replacement);
                // Go on after the inserted text: it is never expanded itself.
                i += replacement.size();
                continue;
            }
        }
        ++i;
    }
}

void ExpandCaption(WideString& text, const std::string& path)
{
    // Kept as UTF-8 and converted back, on failure too, so the text comes out
    // of the same round trip either way.
    std::string kept = WideToUtf8(text);
    try {
        TParameters parameters;
        parameters.FromText(text, psBoth);
        ExpandMetaCharacters(parameters.Caption, path);
        kept = WideToUtf8(parameters.ToText(psBoth));
    } catch (...) {
        text = Utf8ToWide(kept);
        throw;
    }
    text = Utf8ToWide(kept);
}
