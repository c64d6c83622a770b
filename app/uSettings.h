#pragma once
// The main program's working preferences (dialog folders and filters, the
// language, the picture-saving options, the auto-rename pattern, the window's
// placement and layout), kept in the registry under HKEY_LOCAL_MACHINE
// "\Software\Lumetta". The enhancement settings are not here: they live in
// the parameter files.

#include "uWindowPlacement.h"

#include <cstdint>
#include <string>

// Folders end with "/" (the design's trailing backslash). Strings are UTF-8.
class TSettings {
public:
    // Every field at its default; reads nothing.
    TSettings();

    // Reads the stored values over the fields; never reports a failure. A key
    // that cannot be opened (a damaged store among the causes) leaves every
    // field as it is. Values are read in a fixed order, and the first missing
    // number or Boolean, value of a wrong type or "Window state" longer than
    // 44 bytes ends the reading: it and all later fields keep their values. A
    // missing string reads as "" (so a first start gives an empty Language);
    // a missing "Window state" is skipped; a shorter one fills the record's
    // first bytes.
    void Load();
    // Writes every field, in its own fixed order; the first write that fails
    // ends the saving quietly, the values written before it stay stored.
    void Save() const;

    bool operator==(const TSettings&) const = default;

    std::string OpenPicturePath;
    std::int32_t OpenPictureFilter = 0;
    std::string SavePicturePath;
    std::int32_t SavePictureFilter = 0;
    std::string LoadSettingsPath;
    std::int32_t LoadSettingsFilter = 0;
    std::string SaveSettingsPath;
    std::int32_t SaveSettingsFilter = 0;
    bool SmartZoom = false;
    std::string Language = "English";
    bool CheckNewVersions = true;
    std::int32_t JpegQuality = 85;
    std::uint8_t CompressionForTiff = 0;
    std::uint8_t CompressionForBmp = 0;
    std::int32_t SamplesPerPixel = 3;
    std::int32_t BitsPerSample = 8;
    std::string AutoRenamePrefix = "LM-";
    std::string AutoRenameSuffix = "-LM";
    bool UseAutoRenamePrefix = true;
    std::uint8_t ActiveTab = 0; // 0 Original, 1 Result, 2 batch page
    TWindowPlacement WindowPlacement; // all zero until something is stored
    std::int32_t LeftPanelWidth = 0;  // 0 or less: 2.45 times the pixels per inch
};

// The default folder of the picture dialogs, with a trailing "/": the user's
// documents folder (the XDG one) when it exists, else the home folder, else "/"
// (the design's "c:\").
std::string DocumentsFolder();
