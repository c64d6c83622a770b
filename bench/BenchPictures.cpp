/*
 * Builds a deterministic 24-bit test picture: colour ramps across the width and height, with the
 * same pseudo-random noise added to all three bytes of each pixel.
 */
#include "BenchPictures.h"

#include <algorithm>
#include <cstdint>

TBitmap PhotoLikePicture(int width, int height)
{
    TBitmap picture(width, height, pf24bit);
    // A fixed seed makes every call produce the same pixels.
    std::uint32_t state = 2024;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // The top 5 bits of the state (0..31) minus 16 give noise from -16 to 15.
            const int noise = int(state >> 27) - 16;
            const int base[3] = {x * 200 / width + 20, y * 200 / height + 20, (x + y) * 100 / (width + height) + 60};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = std::uint8_t(std::clamp(base[c] + noise, 0, 255));
        }
    }
    return picture;
}
