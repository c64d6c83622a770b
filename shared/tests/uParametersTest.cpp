/*
 * Checks the text form of the parameter set. A fresh or changed set is written with its keys in a
 * fixed order and read back through an INI-style parser that falls back per field. The tests also
 * cover choosing the single-image or multi-image sections and saving or loading through files.
 * Changed() sets every field away from its default, so a round trip shows each key is both written
 * and read. Read() and SingleImageText() wrap UTF-8 text into the wide text that FromText and the
 * free helpers take. An absent or unreadable value reads as its reading default, which equals the
 * written default except for CaptionPlacement (7 against 5).
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "FileUtils.h"
#include "uParameters.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// The text of a fresh parameter set, written out by hand.
const char16_t* const DefaultText =
    u"[General]\r\n"
    u"Version=Lumetta Enhancement Settings Format 1.0\r\n"
    u"\r\n"
    u"[SingleImage]\r\n"
    u"UseResizeWidth=1\r\nResizeWidth=800\r\nUseResizeHeight=1\r\nResizeHeight=600\r\n"
    u"UseAutoRotate=1\r\nUseLevelAdjustment=1\r\nAdjustmentLevel=3\r\nUseColorCorrection=1\r\n"
    u"ApplyVignette=1\r\nVignetteLevel=3\r\nBoostSaturation=1\r\nSaturationLevel=3\r\n"
    u"ApplySharpen=1\r\nSharpenLevel=3\r\nRemoveNoise=1\r\nNoiseLevel=3\r\n"
    u"RevealShadows=1\r\nShadowsLevel=3\r\nAddCaption=0\r\nCaption=\r\n"
    u"CaptionFont.Name=Arial\r\nCaptionFont.Size=8\r\nCaptionFont.Color=12632256\r\nCaptionFont.Style=\r\n"
    u"CaptionPlacement=5\r\nAddFrame=1\r\nPlaceCaptionOnFrame=1\r\nFrameWidth=20\r\nFrameHeight=20\r\n"
    u"FrameFillColor=16777215\r\nOuterBorderWidth=1\r\nOuterBorderColor=0\r\n"
    u"InnerBorderWidth=1\r\nInnerBorderColor=0\r\n"
    u"\r\n"
    u"[MultiImage]\r\n"
    u"SelectPicturesRootDir=.\r\nCreateAlbum=0\r\nAlbumTitle=\r\nAlbumStyle=0\r\nAlbumSort=0\r\n"
    u"IncludePictureInfo=0\r\nOpenAlbum=0\r\nDestination=0\r\nDestinationPath=\r\nOverwriteFiles=0\r\n"
    u"ImageFormat=0\r\nJPEGQuality=85\r\n"
    u"\r\n";

// A set with every field away from its default.
TParameters Changed()
{
    // No value equals its default: two are negative (ResizeHeight, OuterBorderColor), the caption
    // holds '=', ';' and a token, and the font has a name of several words and two styles. The
    // writer and reader must keep each of these as it is for the round trips to match.
    TParameters p;
    p.UseResizeWidth = false;
    p.ResizeWidth = 1024;
    p.UseResizeHeight = false;
    p.ResizeHeight = -768;
    p.UseAutoRotate = false;
    p.UseLevelAdjustment = false;
    p.AdjustmentLevel = 1;
    p.UseColorCorrection = false;
    p.ApplyVignette = false;
    p.VignetteLevel = 2;
    p.BoostSaturation = false;
    p.SaturationLevel = 4;
    p.ApplySharpen = false;
    p.SharpenLevel = 5;
    p.RemoveNoise = false;
    p.NoiseLevel = 1;
    p.RevealShadows = false;
    p.ShadowsLevel = 2;
    p.AddCaption = true;
    p.Caption = "\xC2\xA9 {F} a=b;c";
    p.CaptionFont = {"Times New Roman", 14, 0x800000, {fsBold, fsUnderline}};
    p.CaptionPlacement = 2;
    p.AddFrame = false;
    p.PlaceCaptionOnFrame = false;
    p.FrameWidth = 7;
    p.FrameHeight = 9;
    p.FrameFillColor = 0x123456;
    p.OuterBorderWidth = 3;
    p.OuterBorderColor = -1;
    p.InnerBorderWidth = 0;
    p.InnerBorderColor = 0xFF;
    p.SelectPicturesRootDir = "/home/user/Pictures";
    p.CreateAlbum = true;
    p.AlbumTitle = "Summer";
    p.AlbumStyle = 2;
    p.AlbumSort = 1;
    p.IncludePictureInfo = true;
    p.OpenAlbum = true;
    p.Destination = 1;
    p.DestinationPath = "/tmp/out";
    p.OverwriteFiles = true;
    p.ImageFormat = 2;
    p.JPEGQuality = 60;
    return p;
}

// Puts the section header first so the given key lines are read as single-image values; the last
// line needs no line break after it, as the AutoRotateOf call shows.
WideString SingleImageText(const std::string& lines)
{
    return Utf8ToWide("[SingleImage]\r\n" + lines);
}

// Reads into a fresh set, so any field the text does not set shows its reading default rather than
// an earlier value.
TParameters Read(const std::string& text, TParameterSelection selection = psBoth)
{
    TParameters p;
    p.FromText(Utf8ToWide(text), selection);
    return p;
}

} // namespace

TEST(TParameters, WritesTheDefaultsInTheFixedOrder)
{
    // Compared character for character, so any change to key order, spelling, CRLF line ends or
    // the blank line after each section fails here.
    EXPECT_EQ(TParameters().ToText(psBoth), DefaultText);
}

TEST(TParameters, SelectionChoosesTheSections)
{
    const std::string both = WideToUtf8(DefaultText);
    // Each selection writes one side of the full text split at the multi-image header:
    // single-image output keeps [General], and multi-image output starts at [MultiImage] with no
    // [General] section.
    const std::size_t multi = both.find("[MultiImage]");
    EXPECT_EQ(WideToUtf8(TParameters().ToText(psSingleImage)), both.substr(0, multi));
    EXPECT_EQ(WideToUtf8(TParameters().ToText(psMultiImage)), both.substr(multi));
}

TEST(TParameters, EveryFieldSurvivesTheText)
{
    const TParameters original = Changed();
    TParameters copy;
    // Comparing the rewritten texts covers every written field; CaptionFont is also compared as a
    // value, so the style set read back must equal the one built.
    copy.FromText(original.ToText(psBoth), psBoth);
    EXPECT_EQ(copy.ToText(psBoth), original.ToText(psBoth));
    EXPECT_EQ(copy.CaptionFont, original.CaptionFont);
    // Without this check, two texts that were both the defaults would also pass the comparison
    // above.
    EXPECT_NE(copy.ToText(psBoth), DefaultText);
}

TEST(TParameters, AnEmptyTextGivesTheReadingDefaults)
{
    // Empty text, lines with no usable entry and an unknown section all leave every key missing;
    // starting from Changed() shows that FromText resets each field instead of keeping its old
    // value.
    for (const char* text : {"", "garbage\r\n[[[\r\n=\r\n", "[Other]\r\nResizeWidth=5\r\n"}) {
        SCOPED_TRACE(text);
        TParameters p = Changed();
        p.FromText(Utf8ToWide(text), psBoth);
        TParameters expected;
        expected.CaptionPlacement = 7; // the one value whose reading default differs
        EXPECT_EQ(p.ToText(psBoth), expected.ToText(psBoth));
    }
}

TEST(TParameters, ReadsNumbersAsDecimalOrHexAndFallsBackOnAnythingElse)
{
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    // Hex needs a 0x or 0X prefix and is read as 32 bits, so 0xFFFFFFFF wraps to -1. A sign is
    // allowed once and only before decimal, and outer blanks are trimmed. Inner blanks, trailing
    // letters, empty text and 2147483648 (one past the int32 maximum) each fall back to the
    // reading default 800.
    const Case cases[] = {
        {"1234", 1234}, {"-5", -5},         {"+12", 12},        {"0x320", 800},      {"0X320", 800},
        {"0xFFFFFFFF", -1}, {"0x", 800},     {"0x1G", 800},      {"abc", 800},        {"12abc", 800},
        {"", 800},      {"2147483647", 2147483647}, {"2147483648", 800}, {"-0x10", 800}, {"+-5", 800},
        {"1 2", 800},   {"  77  ", 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Read("[SingleImage]\r\nResizeWidth=" + std::string(c.value)).ResizeWidth, c.expected);
    }
    // Values are not clamped on reading: a negative JPEG quality is kept as written.
    EXPECT_EQ(Read("[MultiImage]\r\nJPEGQuality=-5").JPEGQuality, -5);
}

TEST(TParameters, ReadsBooleansAndBytesFromIntegers)
{
    // Any nonzero integer reads as true. Text that is not an integer, even "true", falls back to
    // the field's reading default: false for AddCaption, true for AddFrame.
    EXPECT_TRUE(Read("[SingleImage]\r\nAddCaption=2").AddCaption);
    EXPECT_TRUE(Read("[SingleImage]\r\nAddCaption=-1").AddCaption);
    EXPECT_FALSE(Read("[SingleImage]\r\nAddFrame=0x0").AddFrame);
    EXPECT_FALSE(Read("[SingleImage]\r\nAddCaption=yes").AddCaption) << "unreadable: the reading default";
    EXPECT_TRUE(Read("[SingleImage]\r\nAddFrame=true").AddFrame) << "unreadable: the reading default";
    // Byte fields keep the low 8 bits: 261 = 256 + 5 gives 5, -1 gives 255 and 0x102 gives 2; an
    // unreadable value gives CaptionPlacement's reading default of 7.
    EXPECT_EQ(Read("[SingleImage]\r\nCaptionPlacement=261").CaptionPlacement, 5);
    EXPECT_EQ(Read("[SingleImage]\r\nCaptionPlacement=-1").CaptionPlacement, 255);
    EXPECT_EQ(Read("[SingleImage]\r\nCaptionPlacement=x").CaptionPlacement, 7);
    EXPECT_EQ(Read("[MultiImage]\r\nImageFormat=0x102").ImageFormat, 2);
}

TEST(TParameters, ReadsLinesTheWayAnIniFileIsRead)
{
    const TParameters p = Read(
        "ResizeWidth=1\r\n"                    // before any section: skipped
        "  [ singleimage ]  \r\n"               // section names ignore case and blanks
        "; ResizeHeight=2\r\n"                  // comment
        "RESIZEHEIGHT = 123 \r"                 // keys ignore case; CR alone ends a line
        "resizeheight=456\n"                    // the first of two equal keys wins
        "Caption=   a=b;c ; d  \r\n"            // only the first '=' separates; blanks trimmed
        "CaptionFont.Name\r\n"                  // no '=': not an entry for the key
        "[SingleImage]\r\nFrameWidth=99\r\n"    // a second section of the same name is not read
        "[MULTIIMAGE]\r\nalbumtitle= Trip \r\n");
    EXPECT_EQ(p.ResizeWidth, 800);
    // 123 comes from the first of the two lines that differ only in case. The bare CR after that
    // line must end it, or the next key would become part of its value.
    EXPECT_EQ(p.ResizeHeight, 123);
    // Trimming happens only at the ends, so the inner blanks and the ';' stay: ';' starts a
    // comment only at the start of a line.
    EXPECT_EQ(p.Caption, "a=b;c ; d");
    EXPECT_EQ(p.CaptionFont.Name, "Arial");
    // 20 is the default, because FrameWidth=99 sits in the repeated [SingleImage] section.
    EXPECT_EQ(p.FrameWidth, 20);
    EXPECT_EQ(p.AlbumTitle, "Trip");
}

TEST(TParameters, FontStyleTextNamesEachStyleCaseSensitively)
{
    struct Case {
        const char* text;
        TFontStyles expected;
    };
    // A style name is found anywhere in the text, whatever separators or punctuation surround it,
    // but only in its exact case; its order in the text does not matter.
    const Case cases[] = {
        {"fsBold,fsUnderline", {fsBold, fsUnderline}},
        {"fsItalic,fsBold", {fsBold, fsItalic}},
        {"FSBOLD", {}},
        {"[fsStrikeOut] fsItalic!", {fsItalic, fsStrikeOut}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Read("[SingleImage]\r\nCaptionFont.Style=" + std::string(c.text)).CaptionFont.Style, c.expected);
    }
    TParameters p;
    // Filled in a shuffled order, the set is written as Bold, Italic, Underline, StrikeOut, joined
    // by commas without blanks.
    p.CaptionFont.Style = {fsUnderline, fsBold, fsStrikeOut, fsItalic};
    EXPECT_THAT(WideToUtf8(p.ToText(psSingleImage)),
                HasSubstr("\r\nCaptionFont.Style=fsBold,fsItalic,fsUnderline,fsStrikeOut\r\n"));
}

TEST(TParameters, ASelectionLeavesTheOtherGroupAlone)
{
    // Reading an empty text with one selection resets only that group to its reading defaults
    // (CaptionPlacement 7, JPEGQuality 85); the written text shows the other group still holds
    // Changed()'s values.
    const TParameters changed = Changed();
    TParameters single = changed;
    single.FromText(u"", psSingleImage);
    EXPECT_EQ(single.ToText(psMultiImage), changed.ToText(psMultiImage));
    EXPECT_EQ(single.CaptionPlacement, 7);

    TParameters multi = changed;
    multi.FromText(u"", psMultiImage);
    EXPECT_EQ(multi.ToText(psSingleImage), changed.ToText(psSingleImage));
    EXPECT_EQ(multi.JPEGQuality, 85);
}

TEST(TParameters, FrameExtentAndAutoRotateOfAText)
{
    // The extent counts the frame and both borders on each side: width 2*(20+1+1) = 44 and height
    // 2*(10+1+1) = 24. With AddFrame off it is zero. An empty text reads the defaults 20, 20, 1
    // and 1 with the frame on, giving 44 by 44.
    EXPECT_EQ(FrameExtentOf(SingleImageText("AddFrame=1\r\nFrameWidth=20\r\nFrameHeight=10\r\n"
                                            "OuterBorderWidth=1\r\nInnerBorderWidth=1\r\n")),
              (TFrameExtent{44, 24}));
    EXPECT_EQ(FrameExtentOf(SingleImageText("AddFrame=0\r\nFrameWidth=20\r\n")), (TFrameExtent{0, 0}));
    EXPECT_EQ(FrameExtentOf(u""), (TFrameExtent{44, 44}));
    // UseAutoRotate reads as true when absent, so only an explicit 0 turns it off.
    EXPECT_TRUE(AutoRotateOf(u""));
    EXPECT_FALSE(AutoRotateOf(SingleImageText("UseAutoRotate=0")));
}

TEST(TParameters, SetValueTextFindsKeysInEitherGroup)
{
    // SetValueText returns whether the key belongs to the named section, and an empty section
    // searches both groups; keys ignore case. The optional flag reports an unreadable value, as
    // with "abc", after which the field stays at 800. String values are trimmed.
    TParameters p;
    bool invalid = true;
    EXPECT_TRUE(p.SetValueText("", "removenoise", "0", &invalid));
    EXPECT_FALSE(p.RemoveNoise);
    EXPECT_FALSE(invalid);
    EXPECT_TRUE(p.SetValueText("SingleImage", "ResizeWidth", "abc", &invalid));
    EXPECT_TRUE(invalid);
    EXPECT_EQ(p.ResizeWidth, 800);
    EXPECT_TRUE(p.SetValueText("MultiImage", "AlbumTitle", " My album ", &invalid));
    EXPECT_EQ(p.AlbumTitle, "My album");
    // Neither a key from the other group's section nor an unknown key is found, so both calls
    // return false.
    EXPECT_FALSE(p.SetValueText("MultiImage", "ResizeWidth", "5"));
    EXPECT_FALSE(p.SetValueText("", "NoSuchKey", "5"));
}

// Each test gets a folder named by process id, with TMPDIR pointing at its tmp subfolder, so
// temporary files made while saving or loading land where the test can check they were removed.
class TParametersFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("paramtest-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "tmp");
        ::setenv("TMPDIR", (m_folder / "tmp").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TMPDIR");
        fs::remove_all(m_folder);
    }
    fs::path m_folder;
};

TEST_F(TParametersFiles, SaveAndLoadKeepEveryFieldAndLeaveNoTemporaryFiles)
{
    const fs::path file = m_folder / "settings.ini";
    Changed().SaveToFile(file, psBoth);
    // The file holds ToText's wide text as UTF-8, byte for byte.
    EXPECT_EQ(ReadFileText(file), WideToUtf8(Changed().ToText(psBoth)));
    TParameters loaded;
    loaded.LoadFromFile(file, psBoth);
    EXPECT_EQ(loaded.ToText(psBoth), Changed().ToText(psBoth));
    EXPECT_TRUE(fs::is_empty(m_folder / "tmp")) << "the conversions delete their temporary files";
}

TEST_F(TParametersFiles, LoadsFilesWithBareLineFeeds)
{
    const fs::path file = m_folder / "unix.ini";
    // Written with bare line feeds only. ResizeHeight is not in the file, so it keeps its default
    // of 600.
    std::ofstream(file) << "[SingleImage]\nResizeWidth=640\nCaption=Hello\n";
    TParameters p;
    p.LoadFromFile(file, psSingleImage);
    EXPECT_EQ(p.ResizeWidth, 640);
    EXPECT_EQ(p.Caption, "Hello");
    EXPECT_EQ(p.ResizeHeight, 600);
}

TEST_F(TParametersFiles, FileErrorsThrowAndChangeNothing)
{
    TParameters p = Changed();
    // The failed load throws before any field changes, so the set still writes Changed()'s text.
    EXPECT_THROW(p.LoadFromFile(m_folder / "missing.ini", psBoth), std::runtime_error);
    EXPECT_EQ(p.ToText(psBoth), Changed().ToText(psBoth));
    EXPECT_THROW(p.SaveToFile(m_folder / "no-such-folder" / "x.ini", psBoth), std::runtime_error);

    // A failed save leaves the old file as it was.
    const fs::path file = m_folder / "keep.ini";
    TParameters().SaveToFile(file, psBoth);
    // Makes the atomic write fail. The save must then throw and leave keep.ini holding the
    // defaults written just before.
    SetAtomicWriteFailureForTesting(100);
    EXPECT_THROW(p.SaveToFile(file, psBoth), std::runtime_error);
    EXPECT_EQ(ReadFileText(file), WideToUtf8(DefaultText));
}
