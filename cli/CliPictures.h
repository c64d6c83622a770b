#pragma once
// Reading the picture to enhance and writing the result.

#include <filesystem>

#include "ImageIO.h"
#include "TBitmap.h"

struct TInputPicture {
    TBitmap Picture;   // 24-bit
    TIOParams Params;  // what the file said about itself
};

// Any picture format we read. Throws ELoadAborted with the reason.
TInputPicture ReadInputPicture(const std::filesystem::path& file);

// Writes the result in the format of the file's extension; the file is
// replaced only once the new one is complete. Throws std::runtime_error.
void WriteOutputPicture(const std::filesystem::path& file, const TBitmap& picture, const TIOParams& params);

// Whether a picture file of that name could be created (its folder exists and
// is writable, its extension names a format we write), so a long run does not
// end in a result with nowhere to go.
bool CanWrite(const std::filesystem::path& file, std::string& reason);
