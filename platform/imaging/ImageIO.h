#pragma once
// Pictures in files: loading any supported format into a 24-bit TBitmap plus
// the picture's parameters (size, resolution, camera data), and saving a
// TBitmap by the file's extension with the loaded picture's camera data and
// colour profile carried over.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "TBitmap.h"

// The camera data the summaries, the date and the auto-rotation use. A tag the
// picture lacks reads as 0 or as an empty text.
struct TExifData {
    bool HasEXIFData = false;        // the picture carried an EXIF block
    std::string DateTime;            // 306, "YYYY:MM:DD HH:MM:SS" as stored
    std::string Make;                // 271
    std::string Model;               // 272
    std::string ImageDescription;    // 270
    std::string Copyright;           // 33432
    std::string DateTimeOriginal;    // 36867
    double ExposureTime = 0;         // 33434, seconds
    double FNumber = 0;              // 33437
    int ExposureProgram = 0;         // 34850
    int ISOSpeedRatings[2] = {0, 0}; // 34855, first and second value
    double ShutterSpeedValue = 0;    // 37377, APEX
    double ApertureValue = 0;        // 37378, APEX
    double SubjectDistance = 0;      // 37382, metres
    int MeteringMode = 0;            // 37383
    int LightSource = 0;             // 37384
    int Flash = 0;                   // 37385
    double FocalLength = 0;          // 37386, millimetres
    double ExposureIndex = 0;        // 41493
    int Orientation = 0;             // 274, 1..8; 0 when the picture has none
};

enum class TTiffCompression { None, LZW, Deflate, JPEG };

// What a load found out about a picture, and what a save should write.
struct TIOParams {
    // Filled by loading.
    std::string FileType;  // "JPEG", "TIFF", "PNG", "BMP", "PCX" or "RAW"
    int Width = 0;         // of the picture as stored (before any orientation)
    int Height = 0;
    double DpiX = 0;       // 0 when the file does not say
    double DpiY = 0;
    TExifData Exif;
    // What the load left out and why, one sentence each: a damaged camera
    // data block or colour profile is skipped and the other blocks kept.
    std::vector<std::string> Warnings;

    // Carried from a loaded picture into a saved one; opaque to callers.
    std::vector<std::uint8_t> ExifBlock;  // the EXIF block as stored (TIFF structure)
    std::vector<std::uint8_t> IccProfile; // embedded colour profile
    std::string XmpPacket;
    std::vector<std::uint8_t> IptcBlock;
    // The other metadata segments of a JPEG (APP3..APP13, APP15, comments,
    // extended XMP), each as its marker byte followed by its payload.
    std::vector<std::vector<std::uint8_t>> JpegSegments;

    // Used by saving.
    int JpegQuality = 85;                  // 1..100
    TTiffCompression TiffCompression = TTiffCompression::None;
    int SaveOrientation = 0;               // written as EXIF/TIFF orientation when 1..8; 0 keeps the loaded one
    std::string Software;                  // written as the EXIF software text when not empty
};

// A file that could not be loaded: unknown format, damaged or truncated data,
// or a picture too large. what() is the reason, in English.
class ELoadAborted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads a picture file, choosing the reader by the file's content (JPEG, TIFF,
// PNG, BMP, PCX, camera RAW), into a 24-bit picture and its parameters.
// Throws ELoadAborted with the reason when the file cannot be loaded.
// On failure picture and params are unchanged; on success the loaded fields
// of params are replaced and the saving fields kept.
void LoadPicture(const std::filesystem::path& file, TBitmap& picture, TIOParams& params);

// Reads only the camera data of a picture file (Exif, the colour profile and
// the other carried blocks, Warnings), without decoding its pixels: the
// camera data of a picture whose pixel data is damaged or cut off is often
// whole. FileType, Width and Height stay empty. Throws ELoadAborted when the
// file cannot be read or its format is unknown.
void LoadPictureMetadata(const std::filesystem::path& file, TIOParams& params);

// The extension of file in lower case with its dot (".jpg"), "" when it has none.
std::string LowerExtension(const std::filesystem::path& file);

// Whether SavePicture knows the format of file by its extension (.jpg, .jpeg,
// .jpe, .tif, .tiff, .png, .bmp, any case).
bool CanSavePictureAs(const std::filesystem::path& file);

// The same from a file image in memory; extension (".nef", any case) is only
// the tie-breaker LoadPicture takes from the file name. The reason does not
// name a file. On failure picture and params are unchanged; on success the
// loaded fields of params are replaced and the saving fields kept.
void LoadPictureFromMemory(std::span<const std::uint8_t> data, const std::string& extension, TBitmap& picture,
                           TIOParams& params);

// Decodes a JPEG file image that is part of the program (a module's resource,
// say) into a 24-bit picture, more strictly than a photo is loaded: RGB and
// greyscale only, and data that libjpeg only warns about (cut off, garbled)
// fails too instead of decoding with grey fill. Throws ELoadAborted with the
// reason.
TBitmap DecodeJpegStrictly(std::span<const std::uint8_t> data);

// The same picture as the bytes of a 24-bit BMP file image (what a bitmap
// transfer array holds), for a client that hands it on to the engine: a JPEG
// is decoded straight into it, without a picture in between.
TByteBuffer LoadPictureAsBmp(const std::filesystem::path& file, TIOParams& params);

// Saves picture in the format of the file's extension (.jpg/.jpeg/.jpe, .tif/
// .tiff, .png, .bmp), carrying params' camera data and colour profile into the
// formats that hold them. The file is replaced only once the new one is
// complete. Throws std::runtime_error when it cannot be written.
void SavePicture(const std::filesystem::path& file, const TBitmap& picture, const TIOParams& params);

// The file image SavePicture writes to file, for a writer that encodes on one
// thread and leaves the wait for the disk to another. Throws
// std::runtime_error with SavePicture's message when it cannot be encoded.
std::vector<std::uint8_t> EncodePictureFile(const std::filesystem::path& file, const TBitmap& picture,
                                            const TIOParams& params);

// The file image SavePicture would write for a file of that name (only its
// extension counts), for a writer that is not a file (standard output).
std::vector<std::uint8_t> SavePictureToMemory(const std::filesystem::path& name, const TBitmap& picture,
                                              const TIOParams& params);
