#pragma once
// The options a picture is saved with, asked in a small dialog after the
// file dialog: the JPEG quality or the TIFF compression, by the format of the
// chosen file. The window fills them from its settings and stores them back
// after a successful save.

#include <cstdint>
#include <filesystem>

#include "ImageIO.h"

class QWidget;

struct TSaveOptions {
    int JpegQuality = 85;           // 1..100, as lumetta-cli's --quality
    std::uint8_t TiffCompression = 0; // the stored code: 0 none, 1 LZW, 2 Deflate, 3 JPEG
};

// The writer's compression for a stored code; an unknown code writes none.
TTiffCompression TiffCompressionOf(std::uint8_t code);

// Asks for the options of the format of file (JPEG or TIFF; the other formats
// have none and need no question). True, with options changed as the user
// set them, when confirmed; false when the user cancelled, and options stay.
// Asks the dialog hook first (Kind "saveoptions", the dialog given to it).
bool ExecuteSaveOptions(QWidget* parent, const std::filesystem::path& file, TSaveOptions& options);
