#pragma once
// Pictures for the benchmarks.

#include "TBitmap.h"

// A 24-bit picture with photo-like detail (ramps plus noise), so that JPEG
// entropy coding costs what it does on a real photograph.
TBitmap PhotoLikePicture(int width, int height);
