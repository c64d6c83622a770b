// A bitmap transfer array from a stranger: the first four bytes choose the
// lower bound, the rest is the array.
#include <cstring>
#include <stdexcept>

#include "uMarshalling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::int32_t lowerBound = 0;
    std::memcpy(&lowerBound, data, 4);
    Variant variant = Variant::ByteArray(std::vector<std::uint8_t>(data + 4, data + size), lowerBound);
    TBitmap picture;
    try {
        DecodeBitmap(variant, picture);
    } catch (const std::runtime_error&) {
    }
    if (!variant.IsEmpty())
        __builtin_trap();
    return 0;
}
