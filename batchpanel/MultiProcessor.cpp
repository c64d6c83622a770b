/*
 * Builds output file names for a batch, sorts picture lists by name or by date, and fills in
 * message texts. MakeOutputFileName takes the folder and name from the settings. Unless
 * overwriting, it adds prefixes or suffixes until exists reports a free name, and
 * CheckStaysInFolder checks every name it tries. SortPictures reads each date once, and
 * SortPicturesByDate orders an index list so each path is moved only once.
 */
#include "MultiProcessor.h"

#include <algorithm>

#include "uExif.h"

namespace fs = std::filesystem;

namespace {

bool Blank(const std::string& text)
{
    // An empty text counts as blank, as does one made only of spaces and control bytes.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// The name with its last extension replaced (or, without one, appended).
std::string ChangeExtension(const std::string& name, const char* extension)
{
    const std::size_t dot = name.find_last_of('.');
    // Example: "a.b.png" with ".jpg" gives "a.b.jpg", and "README" gives "README.jpg".
    return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

std::string InsertSuffix(const std::string& name, const std::string& suffix)
{
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// A name that is not one file of the folder: a path, the folder itself or its parent.
void CheckStaysInFolder(const std::string& name)
{
    if (name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos)
        throw EOutsideFolder("The output name \"" + name + "\" would leave the destination folder.");
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

fs::path MakeOutputFileName(const TParameters& parameters, const fs::path& picture, bool usePrefix,
                            const std::string& prefix, const std::string& suffix,
                            const std::function<bool(const fs::path&)>& exists)
{
    // An empty prefix or suffix would leave the name unchanged, and the search below could never
    // end; blank ones are also replaced by "_".
    const std::string usedPrefix = Blank(prefix) ? "_" : prefix;
    const std::string usedSuffix = Blank(suffix) ? "_" : suffix;

    std::string folder;
    // Any other Destination leaves folder empty, and the next step turns it into "/".
    if (parameters.Destination == 0)
        folder = picture.parent_path().string();
    else if (parameters.Destination == 1)
        folder = parameters.DestinationPath;
    if (folder.empty() || folder.back() != '/')
        folder += '/';

    std::string name;
    const std::string fileName = picture.filename().string();
    if (parameters.ImageFormat == 0)
        name = fileName;
    else if (parameters.ImageFormat == 1)
        name = ChangeExtension(fileName, ".jpg");
    else if (parameters.ImageFormat == 2)
        name = ChangeExtension(fileName, ".tif");

    if (!parameters.OverwriteFiles) {
        // Each taken name gets one more prefix or suffix: with suffix "_", and with a.jpg and
        // a_.jpg both existing, the result is a__.jpg.
        while (exists(folder + name)) {
            name = usePrefix ? usedPrefix + name : InsertSuffix(name, usedSuffix);
            // A prefix or suffix holding a path could otherwise climb out of the
            // folder one more level at every taken name.
            CheckStaysInFolder(name);
        }
    }
    // Checked again, so a name that was free at once, or one kept with OverwriteFiles, is
    // validated too.
    CheckStaysInFolder(name);
    return folder + name;
}

fs::path MakeOutputFileName(const TParameters& parameters, const fs::path& picture, bool usePrefix,
                            const std::string& prefix, const std::string& suffix)
{
    // fs::exists with an error code returns false on error, so a path whose existence cannot be
    // determined counts as free.
    return MakeOutputFileName(parameters, picture, usePrefix, prefix, suffix, [](const fs::path& path) {
        std::error_code ec;
        return fs::exists(path, ec);
    });
}

int CompareByName(const std::string& a, const std::string& b)
{
    const std::size_t length = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        // Only ASCII letters are folded, and other bytes compare by value. "abc" against "ABD"
        // gives -1 at the third character; "ab" against "ABC" gives -1 by length.
        const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
        const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void SortPictures(std::vector<std::string>& pictures, int sort)
{
    if (sort == 0) {
        std::sort(pictures.begin(), pictures.end(),
                  [](const std::string& a, const std::string& b) { return CompareByName(a, b) < 0; });
        return;
    }
    std::vector<double> dates;
    dates.reserve(pictures.size());
    for (const std::string& picture : pictures)
        dates.push_back(PictureDate(picture));
    SortPicturesByDate(pictures, dates);
}

void SortPicturesByDate(std::vector<std::string>& pictures, const std::vector<double>& dates)
{
    std::vector<std::size_t> order(pictures.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting indices keeps each date next to its picture; ties fall back to the path, so equal
    // dates always give the same order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return dates[a] != dates[b] ? dates[a] < dates[b] : pictures[a] < pictures[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(pictures.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(pictures[i]));
    pictures = std::move(sorted);
}

std::string FormatMessage(std::string_view format, std::initializer_list<std::string> args)
{
    std::string text;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%d" or "%s" past the last argument is copied as it is, and "%%" is not special: "%d
        // of %s" with {"3"} gives "3 of %s".
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's')
            && next != args.end()) {
            text += *next++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}
