#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TBitmap.h"
#include "uMetaCharacters.h"
#include "uParameters.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

const char* const Copyright = "\xC2\xA9"; // U+00A9 in UTF-8

std::string Expanded(std::string caption, const std::string& path)
{
    ExpandMetaCharacters(caption, path);
    return caption;
}

// The dates in these tests are written as the C locale shows them.
class MetaCharacters : public testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("LC_ALL");
        m_oldLocale = old ? old : "";
        m_hadLocale = old != nullptr;
        ::setenv("LC_ALL", "C.UTF-8", 1);
        m_folder = fs::temp_directory_path() / ("metatest-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        if (m_hadLocale)
            ::setenv("LC_ALL", m_oldLocale.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
        fs::remove_all(m_folder);
    }

    // A picture without camera data whose file time is 4 March 2021, 05:06:07 local.
    std::string BitmapFromMarch4th2021(const std::string& name) const
    {
        const fs::path file = m_folder / name;
        TBitmap(2, 2).SaveToFile(file);
        std::tm local{};
        local.tm_year = 121;
        local.tm_mon = 2;
        local.tm_mday = 4;
        local.tm_hour = 5;
        local.tm_min = 6;
        local.tm_sec = 7;
        local.tm_isdst = -1;
        const std::time_t time = std::mktime(&local);
        const timespec times[2] = {{time, 0}, {time, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return file.string();
    }

    fs::path m_folder;

private:
    std::string m_oldLocale;
    bool m_hadLocale = false;
};

} // namespace

// A token is "{", any one character and "}"; only C, F and D (either case) have values.
TEST_F(MetaCharacters, TokensAreReplacedFromLeftToRight)
{
    const std::string beach = "/pics/Beach.jpg";
    const std::string e = "\xC3\xA9"; // a character of two bytes
    struct Case {
        std::string caption;
        std::string expected;
    };
    const Case cases[] = {
        {"{C} 2004 {f}", std::string(Copyright) + " 2004 Beach"},
        {"{c}{F}", std::string(Copyright) + "Beach"},
        {"x{F}", "xBeach"},
        {"{{C}}", std::string("{") + Copyright + "}"},
        {"{X}", "{X}"},
        {"{}", "{}"},
        {"{C", "{C"},
        {"C}", "C}"},
        {"{ }", "{ }"},
        {"{CC}", "{CC}"},
        {"", ""},
        {"{", "{"},
        {"ab", "ab"},
        {"{" + e + "}", "{" + e + "}"},
        {e + "{C}" + e, e + Copyright + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(Expanded(c.caption, beach), c.expected);
    }
}

// The name after the last folder separator, up to its last dot; a token whose
// value is empty or blank stays.
TEST_F(MetaCharacters, FileNameTokenDropsFolderAndLastExtension)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/pics/archive.tar.gz", "archive.tar"},
        {"/pics/README", "README"},
        {"/pics.old/photo", "photo"},
        {"Beach.jpg", "Beach"},
        {"/pics/.hidden", "{F}"},
        {"/pics/ .jpg", "{F}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Expanded("{F}", c.path), c.expected);
    }
}

// Inserted text is never scanned again, so a name holding tokens cannot make
// the caption grow (nor load the picture for its own "{D}").
TEST_F(MetaCharacters, InsertedTextIsNeverExpanded)
{
    EXPECT_EQ(Expanded("{F}", "/pics/Trip {F}.jpg"), "Trip {F}");
    EXPECT_EQ(Expanded("{f} and {F}", "/pics/Trip {F}.jpg"), "Trip {F} and Trip {F}");
    EXPECT_EQ(Expanded("{F}!", "/pics/{D}{C}.jpg"), "{D}{C}!");
}

TEST_F(MetaCharacters, DateTokenReadsThePictureFile)
{
    const std::string picture = BitmapFromMarch4th2021("shot.bmp");
    EXPECT_EQ(Expanded("Shot {D}", picture), "Shot 03/04/21");
    EXPECT_EQ(Expanded("Shot {d}", (m_folder / "missing.jpg").string()), "Shot {d}");
}

TEST_F(MetaCharacters, ResolveGivesTheValueOfOneToken)
{
    EXPECT_EQ(ResolveMetaCharacter("{c}", ""), u"\u00A9");
    EXPECT_EQ(ResolveMetaCharacter("{F}", "/pics/Gr\xC3\xBC" "n.png"), u"Gr\u00FCn");
    EXPECT_EQ(ResolveMetaCharacter("{Q}", "/pics/a.jpg"), u"");
    EXPECT_EQ(ResolveMetaCharacter("{C}}", "/pics/a.jpg"), u"");
    EXPECT_EQ(ResolveMetaCharacter("C", "/pics/a.jpg"), u"");
}

// ---------------------------------------------------------------- ExpandCaption

TEST_F(MetaCharacters, ExpandCaptionRewritesTheWholeParameterText)
{
    WideString text = u"[SingleImage]\r\nAddCaption=1\r\nCaption={C} 2004 {f}\r\nNoSuchKey=5\r\n";
    ExpandCaption(text, "/pics/Beach.jpg");
    TParameters expected;
    expected.CaptionPlacement = 7; // what a missing key reads as
    expected.AddCaption = true;
    expected.Caption = std::string(Copyright) + " 2004 Beach";
    EXPECT_EQ(text, expected.ToText(psBoth));
    EXPECT_THAT(WideToUtf8(text), Not(HasSubstr("NoSuchKey")));
}

// All three sections come back, the single-image values as a text without
// them reads (the placement's reading default is 7).
TEST_F(MetaCharacters, ExpandCaptionOfAMultiImageTextGivesAllSections)
{
    WideString text = u"[MultiImage]\r\nAlbumTitle=Trip\r\n";
    ExpandCaption(text, "/pics/Beach.jpg");
    TParameters expected;
    expected.CaptionPlacement = 7;
    expected.AlbumTitle = "Trip";
    EXPECT_EQ(text, expected.ToText(psBoth));
    const std::string utf8 = WideToUtf8(text);
    for (const char* part : {"[General]\r\n", "[SingleImage]\r\n", "[MultiImage]\r\n", "\r\nCaption=\r\n"})
        EXPECT_THAT(utf8, HasSubstr(part));
}

TEST_F(MetaCharacters, ExpandCaptionKeepsShortCaptions)
{
    WideString text = u"[SingleImage]\r\nCaption={C\r\n";
    ExpandCaption(text, "/pics/Beach.jpg");
    TParameters expected;
    expected.CaptionPlacement = 7;
    expected.Caption = "{C";
    EXPECT_EQ(text, expected.ToText(psBoth));
}

// No temporary file can be made in /proc, so the parameter set cannot read the text.
TEST_F(MetaCharacters, ExpandCaptionPutsTheTextBackWhenItFails)
{
    const char* old = std::getenv("TMPDIR");
    const std::string oldTemp = old ? old : "";
    ::setenv("TMPDIR", "/proc", 1);
    const WideString original = u"[SingleImage]\r\nCaption={C} \u00FC\r\n";
    WideString text = original;
    EXPECT_THROW(ExpandCaption(text, "/pics/Beach.jpg"), std::runtime_error);
    if (old)
        ::setenv("TMPDIR", oldTemp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(text, original);
}
