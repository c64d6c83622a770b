#include "CliPictures.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

TInputPicture ReadInputPicture(const fs::path& file)
{
    TInputPicture input;
    input.Picture.LoadFromFile(file);
    input.Picture.SetPixelFormat(pf24bit);
    input.Params.FileType = "BMP";
    input.Params.Width = input.Picture.Width();
    input.Params.Height = input.Picture.Height();
    return input;
}

void WriteOutputPicture(const fs::path& file, const TBitmap& picture, const TIOParams&)
{
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".bmp")
        throw std::runtime_error("Cannot save \"" + file.string() + "\": unknown picture format \"" + extension + "\".");
    picture.SaveToFile(file);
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
    return true;
}
