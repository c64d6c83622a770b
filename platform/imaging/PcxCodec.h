#pragma once
// PCX pictures: 1-, 2-, 4- and 8-bit palette pictures, 24-bit planar ones and
// 32-bit planar ones with alpha.

#include <cstdint>
#include <span>

#include "TBitmap.h"

// True when data starts like a PCX file.
bool LooksLikePcx(std::span<const std::uint8_t> data);

// Decodes a PCX file image into a 24-bit picture. Throws std::runtime_error
// whose message starts "PCX image is not valid: " on anything it cannot read;
// the picture is unchanged then. Never reads past the data.
void LoadPcx(std::span<const std::uint8_t> data, TBitmap& picture);
