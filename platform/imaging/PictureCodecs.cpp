/*
 * Shared checks for the format readers: a size test that refuses a picture before its buffers are
 * allocated, and a conversion of a stored resolution to dots per inch.
 */
#include "PictureCodecs.h"

#include <string>

#include "SystemInfo.h"

void CheckPictureSize(std::int64_t width, std::int64_t height, std::uint64_t extraBytes, std::int64_t maxPixels)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        throw ELoadAborted("The picture has no pixels (" + size + ").");
    // Dividing instead of multiplying keeps width * height from overflowing; with maxPixels 100
    // and height 30, 100 / 30 = 3, so width 4 is refused and width 3 passes.
    if (width > maxPixels / height)
        throw ELoadAborted("The picture is too large: " + size + " pixels is more than " + PixelsText(maxPixels)
                           + ".");
    const std::uint64_t bytes = BmpRowStride(int(width), 24) * std::uint64_t(height) + extraBytes;
    const std::uint64_t memory = MemoryStatus().TotalPhys;
    if (memory > 0 && bytes > memory)
        throw ELoadAborted("The picture is too large: " + size + " pixels need "
                           + std::to_string(bytes >> 20) + " MB, more than the "
                           + std::to_string(memory >> 20) + " MB of memory of this machine.");
}

double DotsPerInch(double value, int unit)
{
    if (!(value > 0) || value > 1e6)
        return 0;
    switch (unit) {
    case 2: return value;
    // A value per centimetre times 2.54 is per inch: 118.11 gives about 300.
    case 3: return value * 2.54;
    default: return 0;
    }
}
