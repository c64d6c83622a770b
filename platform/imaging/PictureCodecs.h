#pragma once
// The readers and writers behind LoadPicture and SavePicture, one set per file
// format, and the camera data (EXIF, XMP, IPTC) handled with exiv2. Internal to
// lumetta_imaging: callers use ImageIO.h.
//
// Every reader works on the whole file image in memory, fills the picture as
// 24-bit and the parameters it knows about (Width, Height, DPI, ICC profile),
// and throws ELoadAborted with a reason (without the file name; LoadPicture
// adds it) on anything it cannot read. Every writer returns the complete file
// image and throws std::runtime_error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ImageIO.h"
#include "TBitmap.h"

using TByteSpan = std::span<const std::uint8_t>;
using TBytes = std::vector<std::uint8_t>;

// Refuses, with ELoadAborted, a picture without pixels, above PictureMaxPixels(),
// or whose 24-bit rows plus extraBytes of working memory exceed the machine's
// physical memory. Called by every reader before its large allocations.
// The program's own pictures (the vignette mask) pass MaxPicturePixels as
// maxPixels: the user's lower limit is for the files the user gives.
void CheckPictureSize(std::int64_t width, std::int64_t height, std::uint64_t extraBytes = 0,
                      std::int64_t maxPixels = PictureMaxPixels());

// Resolution in dots per inch from a value and a unit: 2 = inch, 3 = centimetre
// (TIFF and EXIF), anything else gives 0 (unknown).
double DotsPerInch(double value, int unit);

// Reduces a 16-bit sample to 8 bits by rounding v / 257 to the nearest integer
// (a half cannot occur), as libpng's png_set_scale_16 does.
inline std::uint8_t Scale16To8(unsigned v)
{
    return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// Composites an 8-bit colour channel with unassociated alpha a over white:
// c * a / 255 + 255 - a, rounded to nearest.
inline std::uint8_t OverWhite(unsigned c, unsigned a)
{
    return static_cast<std::uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

// JPEG (libjpeg-turbo). Decodes at full size straight into the picture's rows.
void LoadJpeg(TByteSpan data, TBitmap& picture, TIOParams& params);
// The same straight into the rows of a BMP file image, for a picture on its
// way to the engine.
TBmpImage LoadJpegAsBmp(TByteSpan data, TIOParams& params);
// What the lower of two readers of a JPEG knows once it has entropy-decoded
// its way to the probe row (at least half the height), while the upper reader
// decoded rows from the top: the scan's bytes each of them read, the rows the
// upper one made, and the scan's bytes below the probe row.
struct TJpegSplitEvidence {
    int Height = 0;
    int Probe = 0;
    std::size_t ProbeBytes = 0;
    int UpperRows = 0;
    std::size_t UpperBytes = 0;
    std::size_t RemainingBytes = 0;
};
// The row from Probe to Height at which both readers finish together, if
// each byte costs the same time to entropy-decode and each row the same time
// to make into pixels.
int BalancedJpegSplit(const TJpegSplitEvidence& evidence);
// Makes every single-scan JPEG split its decoding at row (capped at the
// height; 0 decodes all rows on the second thread); -1 goes back to splitting
// only large pictures, at a row chosen while they are decoded, and only when
// two threads may work.
void SetJpegSplitRowForTesting(int row);
// 4:2:0 baseline JPEG of a 24-bit picture; quality 1..100; the ICC profile
// goes into APP2 markers and the resolution into the JFIF header when above 0.
TBytes EncodeJpeg(const TBitmap& picture, int quality, TByteSpan iccProfile, double dpiX, double dpiY);

// PNG (libpng): every colour type and depth, interlaced; alpha over white.
void LoadPng(TByteSpan data, TBitmap& picture, TIOParams& params);
TBytes EncodePng(const TBitmap& picture, TByteSpan iccProfile, double dpiX, double dpiY);

// TIFF (libtiff): the first page.
void LoadTiff(TByteSpan data, TBitmap& picture, TIOParams& params);
// orientation is written as the TIFF Orientation tag when 1..8.
TBytes EncodeTiff(const TBitmap& picture, TTiffCompression compression, int jpegQuality, TByteSpan iccProfile,
                  double dpiX, double dpiY, int orientation);

// Camera RAW (LibRaw). Returns false, touching nothing, when LibRaw does not
// recognise the data as a RAW picture; throws ELoadAborted when it does but
// cannot decode it.
bool LoadRaw(TByteSpan data, TBitmap& picture, TIOParams& params);
bool LooksLikeSigmaX3f(TByteSpan data);

// True for an ICC profile of RGB data. Only such a profile is written into a
// saved file: the file is RGB, and a grey or CMYK profile from the loaded file
// would misstate its colours.
bool IsRgbProfile(TByteSpan icc);

// True for an ICC profile whose header is sound: the "acsp" signature and a
// stated size that the data holds.
bool IsWholeIccProfile(TByteSpan icc);

// Reads the EXIF, XMP and IPTC blocks and the ICC profile with exiv2 into
// params (Exif, ExifBlock, XmpPacket, IptcBlock, IccProfile, DpiX/DpiY from
// the EXIF resolution). Runs before the pixel reader, which replaces what its
// own library knows better. A damaged metadata block is ignored: the pixels
// decide whether a file loads. The blocks of a JPEG are read one by one: a
// damaged one is left out with a line in params.Warnings, and the JPEG's
// other metadata segments are kept in params.JpegSegments.
void ReadMetadata(TByteSpan data, TIOParams& params);

// The same from a bare EXIF block (TIFF structure, as in a PNG eXIf chunk).
void ReadExifBlock(TByteSpan block, TIOParams& params);

// The camera data of params written into an encoded file image (JPEG, PNG or
// TIFF) of picture: orientation, software, pixel dimensions and the thumbnail
// brought up to date. Returns the new file image; returns encoded unchanged
// when there is nothing to write.
TBytes WriteMetadata(TBytes encoded, const TBitmap& picture, const TIOParams& params);

// The orientation a saved file states (1..8): the one asked for, else the
// loaded one; 0 when neither is known.
int OrientationToWrite(const TIOParams& params);

// Makes exiv2 ready for use on any thread (once per process) and silences its
// log. Called by the functions above.
void InitialiseMetadataLibrary();
