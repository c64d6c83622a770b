/*
 * Keeps the main program's preferences in the registry. The constructor sets defaults derived from
 * the user's folders, Load reads stored values over them, and Save writes them back. Both open the
 * same key and chain their calls with &&, so the first read or write that fails ends the pass and
 * leaves everything after it untouched. Reading goes through a small reader whose methods decide,
 * per value type, whether a missing value is skipped, cleared or ends the reading.
 */
#include "uSettings.h"

#include "Registry.h"
#include "SystemInfo.h"

#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char SettingsKey[] = "\\Software\\Lumetta";

// Appends a slash only when one is missing: "/home/a" becomes "/home/a/", "/" stays "/", and an
// empty path gives "/".
std::string WithTrailingSlash(const fs::path& folder)
{
    std::string text = folder.string();
    if (!text.ends_with('/'))
        text += '/';
    return text;
}

bool IsFolder(const fs::path& folder)
{
    // The error_code overload keeps is_directory from throwing; a path that cannot be examined
    // simply counts as no folder.
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder, error);
}

// Reads values in order until one ends the reading; each call returns false
// from then on, so the calls chain with &&.
class TSettingsReader {
public:
    explicit TSettingsReader(TRegistry& registry) : m_registry(registry) {}

    bool String(const char* name, std::string& field)
    {
        const TRegResult<std::string> read = m_registry.ReadString(name);
        // A missing string is not an error: the field becomes empty and reading goes on; any other
        // failed status ends the reading with the field unchanged.
        if (read.Status == TRegStatus::Missing) {
            field.clear();
            return true;
        }
        if (read.Ok())
            field = read.Value;
        return read.Ok();
    }

    // Unlike String, a missing integer ends the reading.
    bool Integer(const char* name, std::int32_t& field)
    {
        const TRegResult<std::int32_t> read = m_registry.ReadInteger(name);
        if (read.Ok())
            field = read.Value;
        return read.Ok();
    }

    bool Boolean(const char* name, bool& field)
    {
        const TRegResult<std::uint32_t> read = m_registry.ReadDWord(name);
        if (read.Ok())
            field = read.Value != 0;
        return read.Ok();
    }

    bool Byte(const char* name, std::uint8_t& field)
    {
        const TRegResult<std::uint32_t> read = m_registry.ReadDWord(name);
        // Only the low byte is kept, so a stored 0x1FF reads as 255.
        if (read.Ok())
            field = static_cast<std::uint8_t>(read.Value & 0xFF);
        return read.Ok();
    }

    bool Placement(const char* name, TWindowPlacement& field)
    {
        const TRegResult<std::vector<std::uint8_t>> read = m_registry.ReadBinary(name);
        // A missing record is skipped with the field unchanged; one longer than the record fails,
        // and a shorter one replaces only the leading bytes of the current record.
        if (read.Status == TRegStatus::Missing)
            return true;
        if (!read.Ok() || read.Value.size() > TWindowPlacement::Size)
            return false;
        OverlayWindowPlacement(read.Value, field);
        return true;
    }

private:
    TRegistry& m_registry;
};

} // namespace

std::string DocumentsFolder()
{
    // An empty location from Qt, or one that is not a directory, falls through to the home folder
    // and then to the root.
    const fs::path documents =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    if (IsFolder(documents))
        return WithTrailingSlash(documents);
    if (const fs::path home = HomeFolder(); IsFolder(home))
        return WithTrailingSlash(home);
    return "/";
}

// SavePicturePath and SaveSettingsPath copy fields initialised before them, which holds only while
// the header declares OpenPicturePath and LoadSettingsPath ahead of them.
TSettings::TSettings()
    : OpenPicturePath(DocumentsFolder()),
      SavePicturePath(OpenPicturePath),
      LoadSettingsPath(WithTrailingSlash(ProgramFolder())),
      SaveSettingsPath(LoadSettingsPath)
{
}

void TSettings::Load()
{
    TRegistry registry(THive::LocalMachine);
    if (!registry.OpenKey(SettingsKey, true))
        return;
    TSettingsReader read(registry);
    // The order is the stored format's: a value that ends the reading leaves
    // every later one at its default.
    read.String("Language", Language) && read.Boolean("Check New Versions", CheckNewVersions)
        && read.String("Open Picture Path", OpenPicturePath)
        && read.Integer("Open Picture Filter", OpenPictureFilter)
        && read.String("Save Picture Path", SavePicturePath)
        && read.Integer("Save Picture Filter", SavePictureFilter)
        && read.String("Load Settings Path", LoadSettingsPath)
        && read.Integer("Load Settings Filter", LoadSettingsFilter)
        && read.String("Save Settings Path", SaveSettingsPath)
        && read.Integer("Save Settings Filter", SaveSettingsFilter) && read.Boolean("SmartZoom", SmartZoom)
        && read.Integer("JPEG Quality", JpegQuality) && read.Byte("TIFF Compression", CompressionForTiff)
        && read.Byte("BMP Compression", CompressionForBmp) && read.Integer("Samples Per Pixel", SamplesPerPixel)
        && read.Integer("Bits Per Sample", BitsPerSample) && read.String("Auto-rename Prefix", AutoRenamePrefix)
        && read.String("Auto-rename Suffix", AutoRenameSuffix)
        && read.Boolean("Use Auto-rename Prefix", UseAutoRenamePrefix) && read.Byte("Active Tab", ActiveTab)
        && read.Placement("Window state", WindowPlacement) && read.Integer("Left panel width", LeftPanelWidth);
}

void TSettings::Save() const
{
    TRegistry registry(THive::LocalMachine);
    if (!registry.OpenKey(SettingsKey, true))
        return;
    // Booleans below are written as the DWords 1 or 0, and the byte fields are widened to DWords,
    // which is how the reader's Boolean and Byte methods read them back.
    const auto placement = WindowPlacementBytes(WindowPlacement);
    // Another order than Load's, also the stored format's.
    registry.WriteString("Open Picture Path", OpenPicturePath)
        && registry.WriteInteger("Open Picture Filter", OpenPictureFilter)
        && registry.WriteString("Save Picture Path", SavePicturePath)
        && registry.WriteInteger("Save Picture Filter", SavePictureFilter)
        && registry.WriteString("Load Settings Path", LoadSettingsPath)
        && registry.WriteInteger("Load Settings Filter", LoadSettingsFilter)
        && registry.WriteString("Save Settings Path", SaveSettingsPath)
        && registry.WriteInteger("Save Settings Filter", SaveSettingsFilter)
        && registry.WriteString("Language", Language) && registry.WriteDWord("SmartZoom", SmartZoom ? 1 : 0)
        && registry.WriteDWord("Check New Versions", CheckNewVersions ? 1 : 0)
        && registry.WriteInteger("JPEG Quality", JpegQuality)
        && registry.WriteDWord("TIFF Compression", CompressionForTiff)
        && registry.WriteDWord("BMP Compression", CompressionForBmp)
        && registry.WriteInteger("Samples Per Pixel", SamplesPerPixel)
        && registry.WriteInteger("Bits Per Sample", BitsPerSample)
        && registry.WriteString("Auto-rename Prefix", AutoRenamePrefix)
        && registry.WriteString("Auto-rename Suffix", AutoRenameSuffix)
        && registry.WriteDWord("Use Auto-rename Prefix", UseAutoRenamePrefix ? 1 : 0)
        && registry.WriteDWord("Active Tab", ActiveTab)
        && registry.WriteBinary("Window state", {placement.begin(), placement.end()})
        && registry.WriteInteger("Left panel width", LeftPanelWidth);
}
