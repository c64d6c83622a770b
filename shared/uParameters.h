#pragma once
// The one settings record of the system: every enhancement setting of a single
// picture and every batch and album setting, with its INI-style text form (the
// parameter text) that carries settings between the modules and into files.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "Graphics.h"
#include "WideString.h"

// Which groups a text or file operation covers.
enum TParameterSelection : int {
    psBoth = 0,        // single-image and multi-image group
    psSingleImage = 1, // section "SingleImage" (and "General")
    psMultiImage = 2,  // section "MultiImage"
};

// Written as the "Version" of section "General"; never read.
inline constexpr char ParametersIdentification[] = "Lumetta Enhancement Settings Format 1.0";
static_assert(sizeof(ParametersIdentification) - 1 == 39, "the identification text has 39 characters");

struct TFrameExtent {
    int Width = 0;  // how much the frame adds to the picture's width
    int Height = 0; // and to its height
    friend bool operator==(const TFrameExtent&, const TFrameExtent&) = default;
};

class TParameters {
public:
    // Every field at its default.
    TParameters() = default;

    // Single-image group (section "SingleImage"). Levels are 1..5; nothing
    // here checks a range.
    bool UseResizeWidth = true;
    std::int32_t ResizeWidth = 800;
    bool UseResizeHeight = true;
    std::int32_t ResizeHeight = 600;
    bool UseAutoRotate = true;
    bool UseLevelAdjustment = true;
    std::int32_t AdjustmentLevel = 3;
    bool UseColorCorrection = true;
    bool ApplyVignette = true;
    std::int32_t VignetteLevel = 3;
    bool BoostSaturation = true;
    std::int32_t SaturationLevel = 3;
    bool ApplySharpen = true;
    std::int32_t SharpenLevel = 3;
    bool RemoveNoise = true;
    std::int32_t NoiseLevel = 3;
    bool RevealShadows = true;
    std::int32_t ShadowsLevel = 3;
    bool AddCaption = false;
    std::string Caption;
    TFont CaptionFont{"Arial", 8, clSilver, {}};
    std::uint8_t CaptionPlacement = 5; // 0 top-left, 1 top, 2 top-right, 3 bottom-left, 4 bottom, 5 bottom-right
    bool AddFrame = true;
    bool PlaceCaptionOnFrame = true;
    std::int32_t FrameWidth = 20;
    std::int32_t FrameHeight = 20;
    TColor FrameFillColor = clWhite;
    std::int32_t OuterBorderWidth = 1;
    TColor OuterBorderColor = clBlack;
    std::int32_t InnerBorderWidth = 1;
    TColor InnerBorderColor = clBlack;

    // Multi-image group (section "MultiImage").
    std::string SelectPicturesRootDir = ".";
    bool CreateAlbum = false;
    std::string AlbumTitle;
    std::int32_t AlbumStyle = 0;
    std::int32_t AlbumSort = 0;
    bool IncludePictureInfo = false;
    bool OpenAlbum = false;
    std::uint8_t Destination = 0;
    std::string DestinationPath;
    bool OverwriteFiles = false;
    std::uint8_t ImageFormat = 0;
    std::int32_t JPEGQuality = 85;

    // The parameter text of the selected groups: section "General" (selections
    // 0 and 1), "SingleImage" (0 and 1), "MultiImage" (0 and 2), each a header
    // line, its "Key=Value" lines and one empty line, CR LF after every line.
    // Fails with a file-creation error when no temporary file can be made.
    WideString ToText(TParameterSelection selection) const;

    // Sets every field of the selected groups from text; a field whose key is
    // missing or whose number does not read takes its reading default (which
    // differs from the default only for CaptionPlacement: 7). Fields of other
    // groups are untouched. Bad values never fail; only a temporary file that
    // cannot be made does.
    void FromText(const WideString& text, TParameterSelection selection);

    // Writes ToText(selection) as the whole file, replacing it only once the new
    // content is complete. Throws std::runtime_error when it cannot be written.
    void SaveToFile(const std::filesystem::path& fileName, TParameterSelection selection) const;

    // Reads a settings file line by line and applies it with FromText. Throws
    // std::runtime_error when the file cannot be read; nothing changes then.
    void LoadFromFile(const std::filesystem::path& fileName, TParameterSelection selection);

    // Sets one field from its value text, read as FromText reads it. section may
    // be empty (both groups are searched). False when the key is unknown;
    // *invalid (when given) tells whether the value did not read and the field
    // took its reading default.
    bool SetValueText(std::string_view section, std::string_view key, std::string_view value, bool* invalid = nullptr);
};

// "UseAutoRotate" of a parameter text (all groups applied to a fresh set).
bool AutoRotateOf(const WideString& text);

// How much the frame of a parameter text enlarges a picture: with "AddFrame",
// 2 x (OuterBorderWidth + FrameWidth + InnerBorderWidth) wide and
// 2 x (OuterBorderWidth + FrameHeight + InnerBorderWidth) high; else nothing.
TFrameExtent FrameExtentOf(const WideString& text);
