#pragma once
// Separable Lanczos3 resampling, defined to the bit so that every machine and
// every thread count gives the same bytes.
//
// Per axis, scale = (new - 1) / (old - 1), or new / old when either side is one
// pixel. Destination index i is centred at i / scale in the source. Enlarging
// (scale >= 1) takes source indices floor(centre - 3) .. ceil(centre + 3) with
// weight L(centre - j); reducing takes floor(centre - 3 / scale) ..
// ceil(centre + 3 / scale) with weight L((centre - j) * scale) * scale, where
// L(x) = sinc(x) * sinc(x / 3) for |x| < 3, else 0, and sinc(x) = sin(pi x) / (pi x).
// Scales, centres and weights are doubles (the C library's sin); each weight is
// then stored as a float, and zero weights are left out. The weights are not
// normalised, so a flat area may darken by a level or two when enlarged.
// An index outside the side is mirrored once (j < 0 gives -j, j >= n gives
// 2n - j - 1) and then clamped into 0 .. n - 1.
//
// Per channel the sum starts at 0 and adds float(weight) * float(value) in
// float, in increasing order of the unmirrored index j; then a sum above 255
// gives 255, a negative one 0, and anything else is rounded half to even.

#include "TBitmap.h"

// A new 24-bit picture of newWidth x newHeight resampled from source: first
// every row into an intermediate 24-bit picture of newWidth x source height,
// then every column of that. A source in another pixel format is read as its
// colours. Fails with "Source bitmap too small" when source has no pixels, and
// with "ResampleLanczos3: ..." when a new side is below 1 or the tables do not
// fit in memory; the picture size limits of TBitmap apply to the intermediate
// and the new picture, and both are checked before any table is built.
TBitmap ResampleLanczos3(const TBitmap& source, int newWidth, int newHeight);
