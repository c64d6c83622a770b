#pragma once
// The picture operations of the cleaning run. Pictures are 24-bit (blue,
// green, red bytes, rows from the top) unless stated otherwise; every rounding
// of a real value to a pixel value or size is to the nearest integer with
// halves to the even neighbour (std::nearbyint). An operation checks
// everything before it writes the first pixel, and fails with a
// std::runtime_error whose message starts with its name and a colon.
//
// The results are defined to the bit, on every machine and with any number of
// threads: the order of floating-point operations is part of each definition.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Graphics.h"
#include "TBitmap.h"
#include "uPixelTypes.h"

// Modes of PixelProcessing; other values change nothing.
enum TPixelProcessingMode : int { Grayscale = 0, Invert = 1 };

// ---------------------------------------------------------------- primitives

// Blends source pixel S into destination pixel D with one weight per channel
// in A: first O by the mode, then O + (D - O) * A / 255, rounded. A weight of
// 255 keeps D, 0 gives O.
TRGBTriple BlendPixel(TRGBTriple S, TRGBTriple D, TRGBTriple A, std::uint8_t mode);

// Blends source into destination with one constant weight; keep is the
// percentage of the destination that survives (100 leaves it as it was).
// "Merge Bitmaps: images are of different size." /
// "Merge Bitmaps: source and/or destination images are not true-color."
void MergeBitmaps(const TBitmap& source, TBitmap& destination, int keep, std::uint8_t mode);

// The same with a weight picture: 24-bit (a weight per channel) or 8-bit (one
// weight for all three channels).
void MergeBitmapsAlpha(const TBitmap& source, TBitmap& destination, const TBitmap& alpha, std::uint8_t mode);

// One output pixel from a 3x3 neighbourhood; above, row and below point at the
// left pixel of the neighbourhood in each of the three rows.
TRGBTriple ConvolvePixel(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                         const TKernel& kernel);

// 3x3 convolution in place; the outermost rows and columns keep their values,
// pictures less than 3 pixels wide or high are left unchanged.
// "Apply Filter: the image is not true-color."
void ApplyFilter(TBitmap& picture, const TKernel& kernel);

// Grayscale (0) or Invert (1). "PixelProcessing: the image is not true-color."
void PixelProcessing(TBitmap& picture, int mode);

// ApplyFilter with BlurKernels[n], n times; n is 1..5.
// "Blur: blur filter index out of bounds."
void Blur(TBitmap& picture, int n);

// ---------------------------------------------------------------- tone and colour

// Automatic levels; the clip fraction comes from LevelClipTable[level].
// "AdjustLevels: level value out of bounds." for a level outside 1..5.
void AdjustLevels(TBitmap& picture, int level, bool UseColorCorrection);

// The count of each channel value of a picture (blue, green, red), from
// which levels finds its range.
using THistogram = std::array<std::array<std::uint64_t, 256>, 3>;
// Reads a BMP file image into picture (as TBitmap::LoadFromBmp does) and
// counts its histogram as the rows are copied; nothing when the picture is
// not 24-bit.
std::optional<THistogram> LoadFromBmpCounting(std::span<const std::uint8_t> bmp, TBitmap& picture);
// AdjustLevels with the histogram of the picture as it is now, when there is
// one, instead of counting it again.
void AdjustLevels(TBitmap& picture, int level, bool UseColorCorrection, const std::optional<THistogram>& counted);

// Saturation change by SaturationTable[level].
// "SaturateColors: level value out of bounds." / "PixelProcessing: the image is not true-color."
void SaturateColors(TBitmap& picture, int level);

// Hard-light blend of the blurred inverted brightness, keeping ShadowsTable[level] percent.
// "RevealShadows: level value out of bounds."
void RevealShadows(TBitmap& picture, int level);

// ---------------------------------------------------------------- noise and sharpening

// Edge-preserving blur. "Blur: blur filter index out of bounds." for a level outside 1..5.
void ReduceNoise(TBitmap& picture, int level);

// One pass of SharpenKernels[level]. "Sharpen: blur filter index out of bounds."
void Sharpen(TBitmap& picture, int level);

// ---------------------------------------------------------------- geometry

// Lanczos3 resampling to a width, a height or into a box keeping the aspect
// ratio; always resamples when a flag is set. "Source bitmap too small" for a
// picture without pixels; sizes that do not work fail with "ResizePicture: ...".
void ResizePicture(TBitmap& picture, bool UseResizeWidth, std::int32_t ResizeWidth, bool UseResizeHeight,
                   std::int32_t ResizeHeight);

// Turns the picture upright by its EXIF orientation code (3, 6 and 8 rotate,
// every other code leaves it); the result is always 24-bit.
void AutoRotate(TBitmap& picture, int code);

// ---------------------------------------------------------------- vignette

// Multiplies the picture with the mask of the vignette module, keeping
// VignetteTable[level] percent. "ApplyVignette: level value out of bounds." /
// "ApplyVignette: corrupted or missing vignette.dll."
void ApplyVignette(TBitmap& picture, int level);
