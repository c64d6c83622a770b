// Placeholders until the geometry operations are written.
#include <stdexcept>

#include "uImageProcessingFunctions.h"

void ResizePicture(TBitmap&, bool, std::int32_t, bool, std::int32_t)
{
    throw std::runtime_error("ResizePicture: not built yet.");
}

void AutoRotate(TBitmap&, int)
{
    throw std::runtime_error("AutoRotate: not built yet.");
}
