#pragma once
// The EXIF block of a JPEG (a TIFF structure) edited in place. Maker notes
// hold offsets that only their camera maker knows how to follow, so no byte of
// the original block moves: the directories that change are written anew after
// it and the pointers to them updated, and every value that stays keeps its
// offset. Internal to lumetta_imaging.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What a saved picture changes in the camera data of the loaded one.
struct TExifBlockEdits {
    int Orientation = 0;                 // IFD0 orientation, written when 1..8
    std::string Software;                // IFD0 software text, written when not empty
    int Width = 0;                       // pixel dimensions of the EXIF directory, written
    int Height = 0;                      //   when the block has that directory and both > 0
    std::vector<std::uint8_t> Thumbnail; // JPEG thumbnail (IFD1); empty: the block keeps none
};

// IFD0 tags that describe how a file stores its pixels (or hold data carried
// separately): never carried into another file.
bool IsPictureStructureTag(std::uint16_t tag);

// Whether the block's IFD1 holds a JPEG thumbnail. False for a block that
// cannot be followed.
bool ExifBlockHasThumbnail(std::span<const std::uint8_t> block);

// The block with the edits made. IFD0 loses its structure tags; the old
// thumbnail is dropped, and its bytes too when they end the block. An EXIF
// directory that cannot be followed stays as it is. Throws std::runtime_error
// when the block has no TIFF header or IFD0 lies outside it.
std::vector<std::uint8_t> EditExifBlock(std::span<const std::uint8_t> block, const TExifBlockEdits& edits);
