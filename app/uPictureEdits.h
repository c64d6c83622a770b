#pragma once
// The changes the main window makes to the Original before an enhance: crop,
// red-eye removal and the orientation bookkeeping of its quarter turns (the
// turns themselves are the imaging library's Rotate90 and Rotate270). No Qt:
// selections come in picture pixels, x1 <= x < x2, y1 <= y < y2.

#include "TBitmap.h"

// Cuts picture down to the selection clipped to the picture. Every kept pixel
// keeps its bytes; the format and palette stay. Throws std::runtime_error
// ("CropPicture: ...") before touching the picture when nothing of the
// selection lies on the picture.
void CropPicture(TBitmap& picture, int x1, int y1, int x2, int y2);

// Darkens red pupils inside the selection (clipped to the picture) of a 24- or
// 32-bit picture. Each pixel has the weight 85, 170 or 255 when it lies 0, 1
// or at least 2 pixels in from the selection's edge (a mask feathered inward
// by 3), 0 outside. With m = (G + B) / 2, a pixel whose red R exceeds m has
// the redness r = (R - m) / R and the strength s = (r - 0.35) / 0.25 clamped
// to 0..1; its red becomes R - s (R - m), blended with the old red by
// weight / 255 and rounded half to even. Green and blue stay, and so does
// everything outside the selection: skin (r about 0.3) and white catchlights
// are left alone. Throws std::runtime_error ("RemoveRedEye: ...") for other
// pixel formats, before any pixel is written.
void RemoveRedEye(TBitmap& picture, int x1, int y1, int x2, int y2);

// The orientation code after a quarter turn of the picture: direction <= 0
// clockwise, > 0 counter-clockwise. Only while trackOrientation: orientation
// follows the table 1 -> 8 / 6, 3 -> 6 / 8, 6 -> 1 / 3, 8 -> 3 / 1
// (clockwise / counter-clockwise), any other code stays, and saveOrientation
// takes the new code. Without tracking (a picture loaded upright) neither
// changes.
void RotateOrientation(int& orientation, int direction, bool trackOrientation, int& saveOrientation);
