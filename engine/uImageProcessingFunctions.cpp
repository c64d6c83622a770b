// Placeholders until the operations are written: each fails the run the way
// any failing step does.
#include "uImageProcessingFunctions.h"

#include <stdexcept>

namespace {
[[noreturn]] void NotBuilt(const char* name)
{
    throw std::runtime_error(std::string(name) + ": not built yet.");
}
} // namespace

TRGBTriple BlendPixel(TRGBTriple, TRGBTriple, TRGBTriple, std::uint8_t) { NotBuilt("BlendPixel"); }
void MergeBitmaps(const TBitmap&, TBitmap&, int, std::uint8_t) { NotBuilt("MergeBitmaps"); }
void MergeBitmapsAlpha(const TBitmap&, TBitmap&, const TBitmap&, std::uint8_t) { NotBuilt("MergeBitmapsAlpha"); }
TRGBTriple ConvolvePixel(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, const TKernel&)
{
    NotBuilt("ConvolvePixel");
}
void ApplyFilter(TBitmap&, const TKernel&) { NotBuilt("ApplyFilter"); }
void PixelProcessing(TBitmap&, int) { NotBuilt("PixelProcessing"); }
void Blur(TBitmap&, int) { NotBuilt("Blur"); }
void AdjustLevels(TBitmap&, int, bool) { NotBuilt("AdjustLevels"); }
void SaturateColors(TBitmap&, int) { NotBuilt("SaturateColors"); }
void RevealShadows(TBitmap&, int) { NotBuilt("RevealShadows"); }
void ReduceNoise(TBitmap&, int) { NotBuilt("ReduceNoise"); }
void Sharpen(TBitmap&, int) { NotBuilt("Sharpen"); }
