#pragma once
// The batch processor's rules that need no window: where each enhanced picture
// is written, and the order of the pictures of an album. The batch panel and
// lumetta-cli batch share them.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "uParameters.h"

class EOutsideFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output path of one picture, from the multi-image settings: the folder
// ("Destination" 0 the picture's own, 1 "DestinationPath", anything else the
// root folder), the name ("ImageFormat" 0 the picture's, 1 with ".jpg", 2 with
// ".tif", anything else empty), and, unless "OverwriteFiles", the prefix put in
// front (usePrefix) or the suffix put before the extension once more for every
// name that exists already. A prefix or suffix that is empty or blank is "_".
// exists tells whether a path is taken; by default, whether the file exists.
// Throws EOutsideFolder when the name would not be a file of the folder (a
// prefix or suffix holding "/", a name "." or ".."): nothing is ever written
// outside the destination.
std::filesystem::path MakeOutputFileName(const TParameters& parameters, const std::filesystem::path& picture,
                                         bool usePrefix, const std::string& prefix, const std::string& suffix);
std::filesystem::path MakeOutputFileName(const TParameters& parameters, const std::filesystem::path& picture,
                                         bool usePrefix, const std::string& prefix, const std::string& suffix,
                                         const std::function<bool(const std::filesystem::path&)>& exists);

// Full paths compared in upper case (ASCII letters), by code value: < 0, 0, > 0.
int CompareByName(const std::string& a, const std::string& b);

// Sorts the pictures of an album: by name (sort 0) or by picture date, equal
// dates by path (any other value). Each date is read once.
void SortPictures(std::vector<std::string>& pictures, int sort);
