// Placeholder until the vignette is written.
#include <stdexcept>

#include "uImageProcessingFunctions.h"

void ApplyVignette(TBitmap&, int)
{
    throw std::runtime_error("ApplyVignette: not built yet.");
}
