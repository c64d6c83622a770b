// Placeholders until the frame and caption are written.
#include "uFraming.h"

#include <stdexcept>

void AddFrameAndCaption(TBitmap&, bool, const std::string&, const TFont&, std::uint8_t, bool, bool, std::int32_t,
                        std::int32_t, TColor, std::int32_t, TColor, std::int32_t, TColor)
{
    throw std::runtime_error("AddFrameAndCaption: not built yet.");
}

TColor ShadowColor(TColor)
{
    throw std::runtime_error("ShadowColor: not built yet.");
}
