#pragma once
// Pictures cross component boundaries as a bitmap transfer array: a variant
// holding a one-dimensional byte array whose bytes are a complete BMP file.

#include "TBitmap.h"
#include "Variant.h"

// Replaces what variant held by picture's BMP file image, lower bound 0.
void EncodeBitmap(const TBitmap& picture, Variant& variant);

// Loads picture from the BMP file image in variant (any lower bound), then
// clears the variant, also when loading failed. Throws std::runtime_error
// ("Variant is not an array" when it holds no byte array, or the picture
// loader's message); picture is unchanged then.
void DecodeBitmap(Variant& variant, TBitmap& picture);

// The same without consuming the variant: for a receiver that must leave the
// sender's array as it was, without copying it first.
void DecodeBitmap(const Variant& variant, TBitmap& picture);

// The BMP file image in variant, for a receiver that reads it its own way.
// Throws std::runtime_error "Variant is not an array" when it holds no byte array.
std::span<const std::uint8_t> BitmapBytes(const Variant& variant);
