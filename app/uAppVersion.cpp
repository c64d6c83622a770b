#include "uAppVersion.h"

std::string StampedVersion()
{
    return LUMETTA_VERSION;
}
