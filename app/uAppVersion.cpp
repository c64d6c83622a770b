/*
 * Returns the build's stamped version (the translated "Unknown" when empty) and its web site
 * address.
 */
#include "uAppVersion.h"

#include "uLocalization.h"

std::string GetFileVersionText()
{
    const std::string stamped = LUMETTA_VERSION;
    return stamped.empty() ? Locale().Translate("Unknown") : stamped;
}

std::string WebsiteAddress()
{
    return LUMETTA_WEBSITE;
}
