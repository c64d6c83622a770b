#include "CliPictures.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

TInputPicture ReadInputPicture(const fs::path& file)
{
    TInputPicture input;
    LoadPicture(file, input.Picture, input.Params);
    return input;
}

void WriteOutputPicture(const fs::path& file, const TBitmap& picture, const TIOParams& params)
{
    SavePicture(file, picture, params);
}

bool CanWrite(const fs::path& file, std::string& reason)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        reason = "the folder \"" + folder.string() + "\" does not exist";
        return false;
    }
    if (access(folder.c_str(), W_OK) != 0) {
        reason = "the folder \"" + folder.string() + "\" is not writable (" + std::strerror(errno) + ")";
        return false;
    }
    if (fs::is_directory(file, ec)) {
        reason = "\"" + file.string() + "\" is a folder";
        return false;
    }
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".jpg", ".jpeg", ".jpe", ".tif", ".tiff", ".png", ".bmp"})
        if (extension == known)
            return true;
    reason = "unknown picture format \"" + extension + "\" (use .jpg, .tif, .png or .bmp)";
    return false;
}
