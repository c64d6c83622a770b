#pragma once
// Pictures and files for the picture input/output tests: a scratch folder,
// pictures with known pixels, and small PNG, TIFF and DNG files built by hand
// (or with libtiff for the DNG) so that every expected pixel can be worked out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ImageIO.h"
#include "TBitmap.h"

using TBytes = std::vector<std::uint8_t>;

// A fresh folder under the temporary folder, removed with everything in it.
class TScratchFolder {
public:
    TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    ~TScratchFolder();
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::filesystem::path TestDataFile(const std::string& name);   // platform/imaging/tests/data
std::filesystem::path SharedTestData();                        // ../shared/testdata, empty when absent
TBytes ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const TBytes& bytes);

// Every byte different from its neighbours (for lossless round trips).
TBitmap NoisyPicture(int width, int height);
// Smooth ramps (for JPEG, whose error on noise is large).
TBitmap SmoothPicture(int width, int height);
// Mean and largest absolute difference of two 24-bit pictures of one size.
double MeanDifference(const TBitmap& a, const TBitmap& b);
int LargestDifference(const TBitmap& a, const TBitmap& b);

// A JPEG file image decoded with its rows shared between two readers at row
// split (OneReader: all rows in one); then the decoder chooses again itself.
constexpr int OneReader = 1 << 30;
TBitmap LoadJpegSplitAt(const TBytes& jpeg, int split);

struct TBgr {
    int b, g, r;
    friend bool operator==(const TBgr&, const TBgr&) = default;
};
TBgr PixelAt(const TBitmap& picture, int x, int y);
void PrintTo(const TBgr& c, std::ostream* os);

// A PNG file from raw rows (no filter bytes; each row padded to whole bytes),
// chunks written directly with zlib so that any header can be made.
TBytes MakePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
               const TBytes& rows, const TBytes& palette = {}, const TBytes& transparency = {});

// A little-endian, uncompressed TIFF with one strip. Each tag is written as
// SHORT when all its values fit 16 bits, else LONG; StripOffsets and
// StripByteCounts are added.
struct TTiffTag {
    std::uint16_t tag;
    std::vector<std::uint32_t> values;
};
TBytes MakeTiff(const std::vector<TTiffTag>& tags, const TBytes& strip);

// A small colour-filter-array DNG (RGGB, 16-bit) of a grey card, written with
// libtiff; LibRaw decodes it.
TBytes MakeDng(int width, int height);

// An ICC profile header with no tags for colourSpace ("RGB ", "GRAY", "CMYK"):
// enough for libpng and exiv2 to carry it.
TBytes MakeProfile(const char* colourSpace);
