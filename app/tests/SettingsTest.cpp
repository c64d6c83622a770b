/*
 * Checks how TSettings is loaded from and saved to a registry store, and how the stored window
 * record becomes a window's geometry and back. Each Settings test points the registry at a fresh
 * file in its own temporary folder through LUMETTA_REGISTRY, so every store starts absent. Save
 * writes values in WriteOrder; Load reads them in ReadOrder and stops at the first value it cannot
 * take, which leaves that field and every later one at its default. DefaultsFrom builds exactly
 * that expectation. The PrintTo overloads let GoogleTest show whole records when an expectation
 * fails.
 */
#include "uSettings.h"

#include "FileUtils.h"
#include "Registry.h"
#include "SystemInfo.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using testing::ElementsAreArray;

// GoogleTest uses a PrintTo overload for the value's type in failure messages, so a mismatched
// record shows each field in declaration order instead of raw bytes.
void PrintTo(const TWindowPlacement& p, std::ostream* out)
{
    *out << "{" << p.Length << ", " << p.Flags << ", " << p.ShowCmd << ", (" << p.MinPositionX << ", "
         << p.MinPositionY << "), (" << p.MaxPositionX << ", " << p.MaxPositionY << "), (" << p.NormalLeft << ", "
         << p.NormalTop << ", " << p.NormalRight << ", " << p.NormalBottom << ")}";
}

// The 8-bit fields go through int{} so they print as numbers rather than as characters.
void PrintTo(const TSettings& s, std::ostream* out)
{
    *out << "{\"" << s.OpenPicturePath << "\" " << s.OpenPictureFilter << " \"" << s.SavePicturePath << "\" "
         << s.SavePictureFilter << " \"" << s.LoadSettingsPath << "\" " << s.LoadSettingsFilter << " \""
         << s.SaveSettingsPath << "\" " << s.SaveSettingsFilter << " " << s.SmartZoom << " \"" << s.Language << "\" "
         << s.CheckNewVersions << " " << s.JpegQuality << " " << int{s.CompressionForTiff} << " "
         << int{s.CompressionForBmp} << " " << s.SamplesPerPixel << " " << s.BitsPerSample << " \""
         << s.AutoRenamePrefix << "\" \"" << s.AutoRenameSuffix << "\" " << s.UseAutoRenamePrefix << " "
         << int{s.ActiveTab} << " ";
    PrintTo(s.WindowPlacement, out);
    *out << " " << s.LeftPanelWidth << "}";
}

void PrintTo(const QRect& r, std::ostream* out)
{
    *out << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

void PrintTo(const TWindowGeometry& g, std::ostream* out)
{
    *out << "{";
    PrintTo(g.NormalFrame, out);
    *out << (g.Maximized ? " maximised}" : "}");
}

namespace {

// The key, under the LocalMachine hive, that Save writes to and Load reads from; StoredNames and
// the store edits open it by this path.
constexpr char Key[] = "\\Software\\Lumetta";

// Every field away from its default.
TSettings Sample()
{
    TSettings s;
    s.OpenPicturePath = "/photos/open/";
    s.OpenPictureFilter = 2;
    s.SavePicturePath = "/photos/saved/";
    s.SavePictureFilter = 3;
    s.LoadSettingsPath = "/settings/in/";
    s.LoadSettingsFilter = 4;
    s.SaveSettingsPath = "/settings/out/";
    s.SaveSettingsFilter = 5;
    s.SmartZoom = true;
    s.Language = "Deutsch";
    s.CheckNewVersions = false;
    s.JpegQuality = 93;
    s.CompressionForTiff = 7;
    s.CompressionForBmp = 1;
    s.SamplesPerPixel = 4;
    s.BitsPerSample = 16;
    s.AutoRenamePrefix = "P-";
    s.AutoRenameSuffix = "-S";
    s.UseAutoRenamePrefix = false;
    s.ActiveTab = 2;
    // Length 44, Flags 2, ShowCmd 3, minimised position (-1, -1), maximised position (-8, -8),
    // then the normal rectangle from (10, 20) to (1010, 820).
    s.WindowPlacement = {44, 2, 3, -1, -1, -8, -8, 10, 20, 1010, 820};
    s.LeftPanelWidth = 260;
    return s;
}

// The read order with, for each value, how its field goes back to the
// default: a value that ends the reading leaves it and all these later ones
// at their defaults.
struct TField {
    const char* name;
    std::function<void(TSettings&, const TSettings&)> reset;
};
// Pairs a stored value's name with a function that copies just that field from the defaults.
#define FIELD(name, field) {name, [](TSettings& s, const TSettings& d) { s.field = d.field; }}
// Unlike WriteOrder, Language and Check New Versions come first. A bad "JPEG Quality" therefore
// resets JPEG Quality and the ten values after it, and still keeps Language and all the paths.
const std::vector<TField> ReadOrder = {
    FIELD("Language", Language),
    FIELD("Check New Versions", CheckNewVersions),
    FIELD("Open Picture Path", OpenPicturePath),
    FIELD("Open Picture Filter", OpenPictureFilter),
    FIELD("Save Picture Path", SavePicturePath),
    FIELD("Save Picture Filter", SavePictureFilter),
    FIELD("Load Settings Path", LoadSettingsPath),
    FIELD("Load Settings Filter", LoadSettingsFilter),
    FIELD("Save Settings Path", SaveSettingsPath),
    FIELD("Save Settings Filter", SaveSettingsFilter),
    FIELD("SmartZoom", SmartZoom),
    FIELD("JPEG Quality", JpegQuality),
    FIELD("TIFF Compression", CompressionForTiff),
    FIELD("BMP Compression", CompressionForBmp),
    FIELD("Samples Per Pixel", SamplesPerPixel),
    FIELD("Bits Per Sample", BitsPerSample),
    FIELD("Auto-rename Prefix", AutoRenamePrefix),
    FIELD("Auto-rename Suffix", AutoRenameSuffix),
    FIELD("Use Auto-rename Prefix", UseAutoRenamePrefix),
    FIELD("Active Tab", ActiveTab),
    FIELD("Window state", WindowPlacement),
    FIELD("Left panel width", LeftPanelWidth),
};
#undef FIELD

// The order Save writes in, which is also the order the store lists the names;
// SaveStopsAtTheFirstFailedWrite counts its first nine.
const std::vector<std::string> WriteOrder = {
    "Open Picture Path", "Open Picture Filter", "Save Picture Path", "Save Picture Filter", "Load Settings Path",
    "Load Settings Filter", "Save Settings Path", "Save Settings Filter", "Language", "SmartZoom",
    "Check New Versions", "JPEG Quality", "TIFF Compression", "BMP Compression", "Samples Per Pixel",
    "Bits Per Sample", "Auto-rename Prefix", "Auto-rename Suffix", "Use Auto-rename Prefix", "Active Tab",
    "Window state", "Left panel width"};

// settings with the value named and every later one in read order back at
// their defaults.
TSettings DefaultsFrom(TSettings settings, const std::string& name)
{
    const TSettings defaults;
    // Once the named value is met, the flag stays set. For "SmartZoom", ten fields are kept and it
    // and the eleven after it, twelve in all, go back to their defaults.
    bool reached = false;
    for (const TField& field : ReadOrder) {
        reached = reached || name == field.name;
        if (reached)
            field.reset(settings, defaults);
    }
    // A misspelled name would otherwise return the settings unchanged and make the case pass for
    // the wrong reason.
    EXPECT_TRUE(reached) << name;
    return settings;
}

// Sample with only the window record replaced, for cases where reading goes past Window state and
// ends normally.
TSettings WithPlacement(const TWindowPlacement& placement)
{
    TSettings s = Sample();
    s.WindowPlacement = placement;
    return s;
}

// The record of the bytes 0xA0, 0xA1 ... read as little-endian fields, with
// the last field given.
TWindowPlacement CountingRecord(std::uint32_t normalBottom)
{
    // Reinterprets the unsigned bit pattern as a signed field. The first three fields are unsigned
    // and take the value as it is.
    const auto i32 = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    // Byte i holds 0xA0 + i, so the first field is 0xA3A2A1A0 and the last starts at byte 40,
    // which is 0xC8. A 43-byte blob gives C8 C9 CA plus the untouched zero, 0x00CAC9C8.
    return {0xA3A2A1A0u,        0xA7A6A5A4u,        0xABAAA9A8u,        i32(0xAFAEADACu),
            i32(0xB3B2B1B0u),   i32(0xB7B6B5B4u),   i32(0xBBBAB9B8u),   i32(0xBFBEBDBCu),
            i32(0xC3C2C1C0u),   i32(0xC7C6C5C4u),   i32(normalBottom)};
}

// Each test has its own store file.
class Settings : public testing::Test {
protected:
    Settings()
    {
        // The variable is set before any TRegistry is made, so every registry in the test reads
        // and writes this file.
        m_store = m_folder.filePath(QStringLiteral("registry.reg")).toStdString();
        qputenv("LUMETTA_REGISTRY", QByteArray::fromStdString(m_store));
    }
    // Unset so that a later test that does not use the fixture doesn't reach into the removed
    // folder.
    ~Settings() override { qunsetenv("LUMETTA_REGISTRY"); }

    static TSettings Loaded()
    {
        // Starts from the defaults, so each field that Load never reaches keeps its default.
        TSettings settings;
        settings.Load();
        return settings;
    }

    std::vector<std::string> StoredNames()
    {
        TRegistry registry(THive::LocalMachine);
        // Read-only, so that asking does not create the key. A missing key gives an empty list;
        // names come in the store's order.
        return registry.OpenKeyReadOnly(Key) ? registry.GetValueNames() : std::vector<std::string>{};
    }

    // The raw text lets a test check byte for byte that a load, or a refused save, wrote nothing.
    std::string StoreText() const { return ReadFileText(m_store); }
    void SetStoreText(std::string_view text) const { WriteFileAtomically(m_store, text); }

    QTemporaryDir m_folder;
    std::string m_store;
};

} // namespace

TEST_F(Settings, FirstStartReadsAnEmptyLanguageAndKeepsEveryOtherDefault)
{
    const TSettings defaults;
    EXPECT_EQ(defaults.OpenPicturePath, DocumentsFolder());
    EXPECT_EQ(defaults.SavePicturePath, DocumentsFolder());
    EXPECT_EQ(defaults.LoadSettingsPath, ProgramFolder().string() + "/");
    EXPECT_EQ(defaults.SaveSettingsPath, ProgramFolder().string() + "/");
    EXPECT_EQ(defaults.Language, "English");
    EXPECT_TRUE(defaults.CheckNewVersions);
    EXPECT_EQ(defaults.JpegQuality, 85);
    EXPECT_EQ(defaults.SamplesPerPixel, 3);
    EXPECT_EQ(defaults.BitsPerSample, 8);
    EXPECT_EQ(defaults.AutoRenamePrefix, "LM-");
    EXPECT_EQ(defaults.AutoRenameSuffix, "-LM");
    EXPECT_TRUE(defaults.UseAutoRenamePrefix);
    EXPECT_EQ(defaults.WindowPlacement, TWindowPlacement{});

    // With no values stored, the missing Language string reads as empty and reading goes on. The
    // missing Check New Versions then ends it, so every other field keeps its default.
    TSettings expected = defaults;
    expected.Language = "";
    EXPECT_EQ(Loaded(), expected);
    // The key exists from the first load on; the first exit stores every value.
    EXPECT_TRUE(StoredNames().empty());
    TRegistry registry(THive::LocalMachine);
    EXPECT_TRUE(registry.KeyExists(Key));
    // A load followed by a save writes every value, one per WriteOrder name.
    Loaded().Save();
    EXPECT_EQ(StoredNames().size(), WriteOrder.size());
}

TEST_F(Settings, SavesInItsOwnOrderAndLoadsEveryFieldBack)
{
    Sample().Save();
    EXPECT_THAT(StoredNames(), ElementsAreArray(WriteOrder));
    EXPECT_EQ(Loaded(), Sample());

    // The stored types and the record's bytes, as another program reads them.
    TRegistry registry(THive::LocalMachine);
    ASSERT_TRUE(registry.OpenKeyReadOnly(Key));
    // Booleans are stored as DWORDs, 1 for true and 0 for false, and TIFF Compression as a plain
    // DWORD.
    EXPECT_EQ(registry.GetDataType("Language").Value, TRegDataType::String);
    EXPECT_EQ(registry.ReadDWord("SmartZoom").Value, 1u);
    EXPECT_EQ(registry.ReadDWord("Use Auto-rename Prefix").Value, 0u);
    EXPECT_EQ(registry.ReadDWord("TIFF Compression").Value, 7u);
    const std::vector<std::uint8_t> record = registry.ReadBinary("Window state").Value;
    ASSERT_EQ(record.size(), 44u);
    // The record starts with Length 44 (0x2C) and then Flags 2, each as four little-endian bytes.
    EXPECT_THAT(std::vector<std::uint8_t>(record.begin(), record.begin() + 8),
                ElementsAreArray({0x2C, 0, 0, 0, 2, 0, 0, 0}));
}

// Starting from every value stored (Sample), one value is changed, removed
// or given another type.
TEST_F(Settings, ReadingStopsOrGoesOnAsEachValueSays)
{
    using TChange = std::function<void(TRegistry&)>;
    // Builds bytes 0xA0, 0xA1 and so on, the same pattern CountingRecord reads back as fields.
    const auto placementBytes = [](std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        return bytes;
    };
    struct Case {
        const char* what;
        TChange change;
        std::function<TSettings()> expected;
    };
    // A missing string only empties its field, and a missing number or a value of the wrong type
    // ends the reading. A Window state of up to 44 bytes is laid over the defaults, while a longer
    // one ends the reading.
    const Case cases[] = {
        {"only Check New Versions missing", [](TRegistry& r) { r.DeleteValue("Check New Versions"); },
         [] { return DefaultsFrom(Sample(), "Check New Versions"); }},
        {"a missing string reads as empty and the reading goes on",
         [](TRegistry& r) { r.DeleteValue("Save Picture Path"); },
         [] {
             TSettings s = Sample();
             s.SavePicturePath = "";
             return s;
         }},
        {"a number of the wrong type midway", [](TRegistry& r) { r.WriteString("JPEG Quality", "93"); },
         [] { return DefaultsFrom(Sample(), "JPEG Quality"); }},
        {"a string of the wrong type", [](TRegistry& r) { r.WriteDWord("Auto-rename Prefix", 1); },
         [] { return DefaultsFrom(Sample(), "Auto-rename Prefix"); }},
        {"a Boolean of the wrong type", [](TRegistry& r) { r.WriteBinary("SmartZoom", {1, 0, 0, 0}); },
         [] { return DefaultsFrom(Sample(), "SmartZoom"); }},
        {"Boolean 2 is true", [](TRegistry& r) { r.WriteDWord("Use Auto-rename Prefix", 2); },
         [] {
             TSettings s = Sample();
             s.UseAutoRenamePrefix = true;
             return s;
         }},
        {"8-bit fields keep the low byte",
         [](TRegistry& r) {
             // 0x1FF keeps the low byte 0xFF, and 0x102 keeps 2.
             r.WriteDWord("TIFF Compression", 0x1FF);
             r.WriteDWord("Active Tab", 0x102);
         },
         [] {
             TSettings s = Sample();
             s.CompressionForTiff = 0xFF;
             s.ActiveTab = 2;
             return s;
         }},
        {"a negative width", [](TRegistry& r) { r.WriteInteger("Left panel width", -5); },
         [] {
             TSettings s = Sample();
             s.LeftPanelWidth = -5;
             return s;
         }},
        {"Window state missing is skipped", [](TRegistry& r) { r.DeleteValue("Window state"); },
         [] { return WithPlacement({}); }},
        {"Window state of 43 bytes fills the first 43",
         [&](TRegistry& r) { r.WriteBinary("Window state", placementBytes(43)); },
         [] { return WithPlacement(CountingRecord(0x00CAC9C8u)); }},
        {"Window state of 44 bytes",
         [&](TRegistry& r) { r.WriteBinary("Window state", placementBytes(44)); },
         [] { return WithPlacement(CountingRecord(0xCBCAC9C8u)); }},
        {"Window state of 45 bytes ends the reading",
         [&](TRegistry& r) { r.WriteBinary("Window state", placementBytes(45)); },
         [] { return DefaultsFrom(Sample(), "Window state"); }},
        {"Window state of the wrong type", [](TRegistry& r) { r.WriteDWord("Window state", 1); },
         [] { return DefaultsFrom(Sample(), "Window state"); }},
    };
    Sample().Save();
    // This snapshot of the complete store is written back before each case, so the cases don't
    // pile up their changes.
    const std::string full = StoreText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetStoreText(full);
        {
            TRegistry registry(THive::LocalMachine);
            ASSERT_TRUE(registry.OpenKey(Key, false));
            c.change(registry);
        }
        // Taken after the change, so the comparison afterwards shows that Load itself wrote
        // nothing.
        const std::string before = StoreText();
        EXPECT_EQ(Loaded(), c.expected());
        EXPECT_EQ(StoreText(), before);
    }
}

TEST_F(Settings, SaveStopsAtTheFirstFailedWrite)
{
    // The first eight values are stored as Save writes them, so the store is
    // first written for "Language", and that write fails.
    TSettings settings = Sample();
    {
        // The first eight values are written by hand as Save would write them, and Language is
        // given "English", a different value from Sample's "Deutsch".
        TRegistry registry(THive::LocalMachine);
        ASSERT_TRUE(registry.OpenKey(Key, true));
        ASSERT_TRUE(registry.WriteString("Open Picture Path", settings.OpenPicturePath));
        ASSERT_TRUE(registry.WriteInteger("Open Picture Filter", settings.OpenPictureFilter));
        ASSERT_TRUE(registry.WriteString("Save Picture Path", settings.SavePicturePath));
        ASSERT_TRUE(registry.WriteInteger("Save Picture Filter", settings.SavePictureFilter));
        ASSERT_TRUE(registry.WriteString("Load Settings Path", settings.LoadSettingsPath));
        ASSERT_TRUE(registry.WriteInteger("Load Settings Filter", settings.LoadSettingsFilter));
        ASSERT_TRUE(registry.WriteString("Save Settings Path", settings.SaveSettingsPath));
        ASSERT_TRUE(registry.WriteInteger("Save Settings Filter", settings.SaveSettingsFilter));
        ASSERT_TRUE(registry.WriteString("Language", "English"));
    }
    TRegistry::FailNextSaveForTesting(10);
    // Nine names are stored afterwards and Language still reads "English", so Save stored nothing
    // after the failed Language write.
    settings.Save();
    const std::vector<std::string> firstNine(WriteOrder.begin(), WriteOrder.begin() + 9);
    EXPECT_THAT(StoredNames(), ElementsAreArray(firstNine));
    EXPECT_EQ(Loaded().Language, "English");

    // The failure was one write's: the next save stores everything.
    settings.Save();
    // The second save succeeds and writes every field, so a load gives back the whole record.
    EXPECT_EQ(Loaded(), settings);
}

TEST_F(Settings, DamagedStoreIsLikeAKeyThatCannotBeOpened)
{
    // A value line before any key.
    const std::string damaged = "Windows Registry Editor Version 5.00\r\n\r\n\"Language\"=\"Deutsch\"\r\n";
    // Load returns plain defaults here, Language "English" included, unlike a first start, which
    // reads Language as empty.
    SetStoreText(damaged);
    EXPECT_EQ(Loaded(), TSettings());
    Sample().Save();
    // Save leaves the damaged text exactly as it was instead of rewriting the file.
    EXPECT_EQ(StoreText(), damaged);
}

TEST(SettingsDocumentsFolder, XdgFolderElseHomeElseRoot)
{
    QTemporaryDir folder;
    const std::string home = folder.filePath(QStringLiteral("home")).toStdString();
    const std::string config = folder.filePath(QStringLiteral("config")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config)));
    // $HOME in the user-dirs file is replaced by the HOME variable, giving home/Papers.
    WriteFileAtomically(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));

    // Neither home nor Papers exists yet, so the result falls back to the root.
    EXPECT_EQ(DocumentsFolder(), "/");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home)));
    // Home exists but Papers does not, so the home folder itself is used, with a trailing slash.
    EXPECT_EQ(DocumentsFolder(), home + "/");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home + "/Papers")));
    EXPECT_EQ(DocumentsFolder(), home + "/Papers/");

    // Both variables are set back to their old values so later tests see the environment they
    // started with.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(WindowPlacement, RecordIsFortyFourLittleEndianBytes)
{
    const TWindowPlacement placement = {44, 2, 3, -1, 0x01020304, -2, 5, 100, -200, 0x7FFFFFFF, 300};
    // Each field is four little-endian bytes. 0x01020304 gives 04 03 02 01, -200 gives 38 FF FF FF
    // and 300 gives 2C 01 00 00.
    const std::array<std::uint8_t, 44> expected = {
        0x2C, 0,    0,    0,    2,    0,    0,    0,    3,    0,    0,    0,    0xFF, 0xFF, 0xFF,
        0xFF, 4,    3,    2,    1,    0xFE, 0xFF, 0xFF, 0xFF, 5,    0,    0,    0,    100,  0,
        0,    0,    0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x2C, 0x01, 0,    0};
    EXPECT_EQ(WindowPlacementBytes(placement), expected);
    TWindowPlacement back;
    // The bytes are laid over an existing record; the round trip must give the original fields
    // back.
    OverlayWindowPlacement(expected, back);
    EXPECT_EQ(back, placement);
}

TEST(WindowPlacement, RecordToGeometryWithItsFallbacks)
{
    // A primary screen with a task bar below, and a second one to its right.
    const QList<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    // The fallback is an 806 x 680 frame centred on the primary screen: (1920 − 806) / 2 = 557 and
    // (1040 − 680) / 2 = 180.
    const QRect centred(557, 180, 806, 680);
    struct Case {
        const char* what;
        TWindowPlacement placement;
        QList<QRect> screens;
        TWindowGeometry expected;
    };
    // The window counts as maximised with ShowCmd 3, or with a minimised state (2 or 6) combined
    // with flag 2. A rectangle narrower than 806, lower than 680, inverted, on no screen or
    // overflowing falls back to the centred frame. The last three cases centre on the first screen
    // in the list, at its origin when it is too small and at (0, 0) with no screens; for example
    // 1920 + 557 = 2477 and 40 + (1080 − 680) / 2 = 240.
    const Case cases[] = {
        {"normal", {44, 0, 1, -1, -1, -1, -1, 100, 50, 1100, 850}, screens, {QRect(100, 50, 1000, 800), false}},
        {"maximised", {44, 0, 3, -1, -1, -1, -1, 100, 50, 1100, 850}, screens, {QRect(100, 50, 1000, 800), true}},
        {"minimised", {44, 0, 2, -1, -1, -1, -1, 100, 50, 1100, 850}, screens, {QRect(100, 50, 1000, 800), false}},
        {"minimised from maximised", {44, 2, 2, 0, 0, 0, 0, 100, 50, 1100, 850}, screens,
         {QRect(100, 50, 1000, 800), true}},
        {"minimise, flag 2", {44, 2, 6, 0, 0, 0, 0, 100, 50, 1100, 850}, screens, {QRect(100, 50, 1000, 800), true}},
        {"minimised without activating", {44, 0, 7, 0, 0, 0, 0, 100, 50, 1100, 850}, screens,
         {QRect(100, 50, 1000, 800), false}},
        {"flag 2 without a minimised state", {44, 2, 1, 0, 0, 0, 0, 100, 50, 1100, 850}, screens,
         {QRect(100, 50, 1000, 800), false}},
        {"exactly the minimum size", {44, 0, 1, 0, 0, 0, 0, 10, 20, 816, 700}, screens, {QRect(10, 20, 806, 680), false}},
        {"on the second screen", {44, 0, 1, 0, 0, 0, 0, 2000, 100, 2900, 900}, screens,
         {QRect(2000, 100, 900, 800), false}},
        {"partly off the screens", {44, 0, 1, 0, 0, 0, 0, -900, -100, 100, 800}, screens,
         {QRect(-900, -100, 1000, 900), false}},
        {"all zero", {}, screens, {centred, false}},
        {"one pixel too narrow", {44, 0, 1, 0, 0, 0, 0, 10, 20, 815, 700}, screens, {centred, false}},
        {"one pixel too low", {44, 0, 1, 0, 0, 0, 0, 10, 20, 816, 699}, screens, {centred, false}},
        {"upside down", {44, 0, 1, 0, 0, 0, 0, 1000, 900, 100, 50}, screens, {centred, false}},
        {"on no screen", {44, 0, 1, 0, 0, 0, 0, 3200, 0, 4200, 800}, screens, {centred, false}},
        {"maximised with no rectangle", {44, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, screens, {centred, true}},
        {"extreme corners", {44, 0, 1, 0, 0, 0, 0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, screens,
         {centred, false}},
        {"primary screen not at the origin", {}, {QRect(1920, 40, 1920, 1080), QRect(0, 0, 1920, 1080)},
         {QRect(2477, 240, 806, 680), false}},
        {"screen smaller than the window", {}, {QRect(0, 0, 800, 600)}, {QRect(0, 0, 806, 680), false}},
        {"no screens", {}, {}, {QRect(0, 0, 806, 680), false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GeometryFromPlacement(c.placement, c.screens), c.expected);
    }
}

TEST(WindowPlacement, GeometryToRecordAndBack)
{
    const QList<QRect> screens = {QRect(0, 0, 1920, 1040)};
    const TWindowGeometry normal = {QRect(100, 50, 1000, 800), false};
    const TWindowGeometry maximised = {QRect(-10, 5, 806, 680), true};
    // Right and bottom are left plus width and top plus height, so -10 + 806 = 796 and 5 + 680 =
    // 685. The minimised and maximised positions are written as -1.
    EXPECT_EQ(PlacementFromGeometry(normal), (TWindowPlacement{44, 0, 1, -1, -1, -1, -1, 100, 50, 1100, 850}));
    EXPECT_EQ(PlacementFromGeometry(maximised), (TWindowPlacement{44, 0, 3, -1, -1, -1, -1, -10, 5, 796, 685}));
    EXPECT_EQ(GeometryFromPlacement(PlacementFromGeometry(normal), screens), normal);
    EXPECT_EQ(GeometryFromPlacement(PlacementFromGeometry(maximised), screens), maximised);
}

TEST(LeftPanelWidth, DefaultFromPixelsPerInchAndClampedToTheWindow)
{
    struct Case {
        std::int32_t stored;
        int dpi;
        int windowWidth;
        int expected;
    };
    // A stored width of zero or less means no stored width, and the default is 2.45 pixels per
    // dpi, rounded: 96 gives 235.2, so 235, and 144 gives 352.8, so 353. Any width is limited to
    // the window width minus 400, never below 0: 700 in 1000 becomes 600, and in a 300-wide window
    // it becomes 0. There is no lower limit, so a stored 1 stays 1.
    const Case cases[] = {
        {0, 96, 1000, 235},    // 235.2
        {0, 100, 1000, 245},   {-7, 96, 1000, 235}, {0, 144, 1000, 353}, // 352.8
        {300, 96, 1000, 300},  {1, 96, 1000, 1},    {700, 96, 1000, 600}, {0, 96, 500, 100},
        {0, 96, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " at " << c.dpi << " dpi in " << c.windowWidth);
        EXPECT_EQ(LeftPanelWidthFor(c.stored, c.dpi, c.windowWidth, 400), c.expected);
    }
}

// The glue on a real top-level window of the offscreen platform.
TEST(WindowPlacement, AppliedBeforeShowAndReadBack)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame(screen.left() + 20, screen.top() + 10, 900, 700);
    const TWindowPlacement normal = PlacementFromGeometry({frame, false});
    const TWindowPlacement maximised = PlacementFromGeometry({frame, true});
    for (const TWindowPlacement& placement : {normal, maximised}) {
        SCOPED_TRACE(placement.ShowCmd);
        QWidget window;
        // The placement is applied before the window is first shown, so a maximised window is
        // created maximised.
        ApplyPlacement(window, placement);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.isMaximized(), placement.ShowCmd == SW_SHOWMAXIMIZED);
        if (!window.isMaximized()) {
            // In the normal case the frame, not the client area, lands exactly where the record
            // says.
            EXPECT_EQ(window.frameGeometry(), frame);
        }
        // Reading the shown window back must give the same record, ShowCmd included.
        EXPECT_EQ(CurrentPlacement(window), placement);
        if (window.isMaximized()) {
            // Restored, its frame has the stored size, not its client area.
            // (Where it goes is the window system's choice: the offscreen
            // one forgets the position of a window created maximised.)
            window.showNormal();
            // The size arrives asynchronously, so the check waits for it instead of asserting at
            // once.
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().size() == frame.size(); }))
                << window.frameGeometry().width() << " x " << window.frameGeometry().height();
            EXPECT_EQ(CurrentPlacement(window).ShowCmd, SW_SHOWNORMAL);
        }
    }
}
