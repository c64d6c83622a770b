#include "uButtonTexts.h"

#include <cstring>
#include <string>

#include "QtConvert.h"
#include "uLocalization.h"

QString TButtonTexts::translate(const char* context, const char* sourceText, const char*, int) const
{
    // Only the standard buttons' texts: everything else Qt shows has no
    // entry in the language files.
    if (!context || !sourceText || std::strcmp(context, "QPlatformTheme") != 0)
        return {};
    // "&Yes" is looked up as "Yes"; the translation brings its own accelerator.
    std::string english;
    for (const char* c = sourceText; *c; ++c)
        if (*c != '&')
            english += *c;
    const std::string translated = Locale().Translate(english);
    return translated == english ? QString() : ToQString(translated);
}
