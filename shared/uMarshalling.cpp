/*
 * Moves pictures across a variant holding a BMP file's bytes: EncodeBitmap stores them,
 * BitmapBytes checks for a byte array, and both DecodeBitmap overloads load through it; the
 * non-const one then clears the variant.
 */
#include "uMarshalling.h"

#include <stdexcept>

void EncodeBitmap(const TBitmap& picture, Variant& variant)
{
    TByteBuffer bytes = picture.SaveToBmp();
    variant.Clear();
    variant = Variant::ByteArray(std::move(bytes), 0);
}

std::span<const std::uint8_t> BitmapBytes(const Variant& variant)
{
    if (!variant.IsByteArray())
        throw std::runtime_error("Variant is not an array");
    return variant.Bytes();
}

void DecodeBitmap(const Variant& variant, TBitmap& picture)
{
    picture.LoadFromBmp(BitmapBytes(variant));
}

void DecodeBitmap(Variant& variant, TBitmap& picture)
{
    // The guard's destructor clears the variant whether loading returns or throws.
    struct TClearOnExit {
        Variant& v;
        ~TClearOnExit() { v.Clear(); }
    } clear{variant};
    // The cast selects the const overload; without it this call would recurse into itself.
    DecodeBitmap(static_cast<const Variant&>(variant), picture);
}
