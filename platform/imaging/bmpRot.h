#pragma once
// Exact quarter and half turns of a picture in any pixel format (1 to 32 bits
// per pixel): whole pixels are moved (bit groups below 8 bits), nothing is
// resampled, and the format and palette stay as they were. Each replaces the
// picture by a new one. Positions are (column, row) with rows from the top.

#include "TBitmap.h"

// A quarter turn counter-clockwise: width and height swap, and the pixel at
// (x, y) moves to (y, old width - 1 - x).
void Rotate90(TBitmap& picture);

// A half turn: the pixel at (x, y) moves to (width - 1 - x, height - 1 - y).
void Rotate180(TBitmap& picture);

// A quarter turn clockwise, the same as Rotate90 followed by Rotate180: the
// pixel at (x, y) moves to (old height - 1 - y, x).
void Rotate270(TBitmap& picture);
