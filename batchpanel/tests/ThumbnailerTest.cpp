/*
 * Tests the album generator: reading a style's settings, template and preview files into a
 * TPageTemplate, and GenerateAlbum, which writes a JPEG thumbnail per picture under Thumbs and one
 * HTML page built from a header, one item per picture, row breaks and a footer. The helpers in the
 * anonymous namespace write a complete test style and plain grey pictures into a scratch folder.
 * Expected pages are rebuilt with Page and Item and compared byte for byte. TAlbumFixture gives
 * each album test a Templates and an Out folder, and tests that change the style rewrite its files
 * before constructing TPageTemplate. The remaining tests cover the free helpers: links,
 * ReplaceAll, thumbnail sizes, escaping, the atomic-write hooks and the shipped styles.
 */
#include "Thumbnailer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "ImageIO.h"
#include "ImageIOTestSupport.h"
#include "TBitmap.h"
#include "uExif.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

void WriteText(const fs::path& file, const std::string& text)
{
    // Creates the parent folders so tests can write straight into nested style, Misc or Thumbs
    // paths.
    fs::create_directories(file.parent_path());
    // Binary mode keeps "\r\n" exactly as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before anything reads it.
    std::ofstream(file, std::ios::binary) << text;
}

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Returns the bytes unchanged; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture file of that size in a plain grey.
void WritePicture(const fs::path& file, int width, int height)
{
    // Every byte of each scan line is set to 128, assuming three bytes per pixel.
    TBitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        std::fill_n(picture.ScanLine(y), width * 3, std::uint8_t{128});
    fs::create_directories(file.parent_path());
    SavePicture(file, picture, TIOParams{});
}

struct TStyleFiles {
    // Eight CR LF lines: page file name, a line the parser tests never check, thumb width and
    // height, thumbs per row (3), preview picture name, another unchecked line, and BreakLines.
    std::string settings = "index.html\r\nunused\r\n120\r\n120\r\n3\r\npreview.png\r\nunused\r\nTrue\r\n";
    std::string header = "H <!--[TITLE]-->";
    // All five placeholders are separated by '|', so Item can rebuild an item as counter|thumbnail
    // link|picture link|short|long.
    std::string thumb = "<!--[COUNTER]-->|<!--[THUMB]-->|<!--[IMAGE]-->|<!--[SHORTEXIF]-->|<!--[LONGEXIF]-->";
    std::string rowBreak = "BR";
    std::string footer = "F <!--[TITLE]-->";
};

// A style folder of test files under templates.
void WriteStyle(const fs::path& templates, const std::string& name, const TStyleFiles& files = {})
{
    const fs::path folder = templates / name;
    // ReadTemplateFile ends each of these texts with CR LF, which is why Page adds "\r\n" after
    // every part.
    WriteText(folder / "settings.ini", files.settings);
    WriteText(folder / "header.tp", files.header);
    WriteText(folder / "thumb.tp", files.thumb);
    WriteText(folder / "rowbreak.tp", files.rowBreak);
    WriteText(folder / "footer.tp", files.footer);
    // The 4x3 size is what StyleFallsBackToDefault checks on PreviewPicture.
    WritePicture(folder / "preview.png", 4, 3);
}

std::string Settings(int perRow, const std::string& breakLines = "True")
{
    return "index.html\r\n\r\n120\r\n120\r\n" + std::to_string(perRow) + "\r\npreview.png\r\n\r\n" + breakLines + "\r\n";
}

// The page of the test style: header, items and footer, each with its CR LF.
std::string Page(const std::string& title, const std::vector<std::string>& itemsAndBreaks)
{
    std::string page = "H " + title + "\r\n";
    for (const std::string& part : itemsAndBreaks)
        page += part + "\r\n";
    // The extra "\r\n" at the end is the line end WriteAlbumFile adds to the whole page; for
    // example, Page("T", {"x"}) gives "H T\r\nx\r\nF T\r\n\r\n".
    return page + "F " + title + "\r\n" + "\r\n";
}

std::string Item(int counter, const std::string& name)
{
    // A thumbnail always takes the picture's stem with ".jpg", and both camera-data fields are
    // empty; Item(0, "p0.png") gives "0|Thumbs/p0.jpg|p0.png||". This holds only for names that
    // need no percent encoding.
    std::string thumbName = fs::path(name).replace_extension(".jpg").string();
    return std::to_string(counter) + "|Thumbs/" + thumbName + "|" + name + "||";
}

fs::path RepoFile(const std::string& path)
{
    // Repository data is found under the folder an environment variable names, otherwise two
    // levels above the working directory.
    const char* source = std::getenv("LUMETTA_SOURCE_DIR");
    return fs::path(source ? source : "../..") / path;
}

TIOParams Params(const fs::path& file)
{
    // The picture is loaded only for the parameters LoadPicture fills, such as the camera data;
    // the bitmap is dropped.
    TBitmap picture;
    TIOParams params;
    LoadPicture(file, picture, params);
    return params;
}

struct TAlbumFixture : testing::Test {
    TScratchFolder scratch;
    // Templates is not created in SetUp, so StyleFailuresAndTheirMessages can start with no
    // templates folder at all.
    fs::path templates = scratch / "Templates";
    fs::path out = scratch / "Out";

    void SetUp() override { fs::create_directories(out); }
    std::vector<std::string> Pictures(int count)
    {
        std::vector<std::string> pictures;
        for (int i = 0; i < count; ++i) {
            // Pictures go into the album folder itself, so their links are bare names such as
            // "p0.png".
            pictures.push_back((out / ("p" + std::to_string(i) + ".png")).string());
            WritePicture(pictures.back(), 8, 6);
        }
        return pictures;
    }
};

} // namespace

TEST(ParseStyleSettings, ReadsTheEightLines)
{
    struct Case {
        const char* name;
        std::string text;
        int width, height, perRow;
        bool breakLines;
    };
    // The rows show the parser's rules: LF or CR LF, with an optional final line end; leading
    // blanks and signs are accepted; a number ends at a blank or tab and the rest of the line is
    // ignored; the boolean is true or false in any case, or a number where nonzero means true.
    const Case cases[] = {
        {"CR LF", "a.html\r\nx\r\n120\r\n90\r\n4\r\np.jpg\r\ny\r\nTrue\r\n", 120, 90, 4, true},
        {"LF, no line end at the end", "a.html\nx\n120\n90\n4\np.jpg\ny\nfalse", 120, 90, 4, false},
        {"blanks before, rest after a blank or tab", "a.html\n\n  120 pixels\n\t90\tand more\n4 \np.jpg\n\nFALSE\n",
         120, 90, 4, false},
        {"signs", "a.html\n\n+120\n90\n-1\np.jpg\n\ntRuE\n", 120, 90, -1, true},
        {"zero per row is read", "a.html\n\n1\n1\n0\np.jpg\n\n0\n", 1, 1, 0, false},
        {"number not zero is true", "a.html\n\n1\n1\n1\np.jpg\n\n-2\n", 1, 1, 1, true},
        {"number with a fraction", "a.html\n\n1\n1\n1\np.jpg\n\n0.5\n", 1, 1, 1, true},
        {"zero with a fraction is false", "a.html\n\n1\n1\n1\np.jpg\n\n0.00\n", 1, 1, 1, false},
        {"blanks around the boolean", "a.html\n\n1\n1\n1\np.jpg\n\n  True \n", 1, 1, 1, true},
        {"lines after the eighth are ignored", "a.html\n\n1\n1\n1\np.jpg\n\nTrue\nmore\n", 1, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TStyleSettings settings = ParseStyleSettings(c.text);
        EXPECT_EQ(settings.PageFileName, "a.html");
        EXPECT_EQ(settings.ThumbWidth, c.width);
        EXPECT_EQ(settings.ThumbHeight, c.height);
        EXPECT_EQ(settings.ThumbsPerRow, c.perRow);
        EXPECT_EQ(settings.PreviewPicture, "p.jpg");
        EXPECT_EQ(settings.BreakLines, c.breakLines);
    }
}

TEST(ParseStyleSettings, FailsWithAnEmptyMessage)
{
    // "120 pixels" passes but "120px" fails, because a number must end at a blank or tab;
    // 2147483648 is one more than the largest int.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"seven lines", "a.html\n\n1\n1\n1\np.jpg\n\n"},
        {"letters joined to the number", "a.html\n\n120px\n1\n1\np.jpg\n\nTrue\n"},
        {"a comma joined to the number", "a.html\n\n1\n1,5\n1\np.jpg\n\nTrue\n"},
        {"no number", "a.html\n\n1\n1\n\np.jpg\n\nTrue\n"},
        {"only blanks", "a.html\n\n \t\n1\n1\np.jpg\n\nTrue\n"},
        {"sign alone", "a.html\n\n-\n1\n1\np.jpg\n\nTrue\n"},
        {"beyond int", "a.html\n\n2147483648\n1\n1\np.jpg\n\nTrue\n"},
        {"boolean word", "a.html\n\n1\n1\n1\np.jpg\n\nyes\n"},
        {"empty boolean", "a.html\n\n1\n1\n1\np.jpg\n\n\n"},
        {"boolean with letters", "a.html\n\n1\n1\n1\np.jpg\n\n1x\n"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // The message must be exactly empty, not merely contain something.
        EXPECT_THAT([&] { ParseStyleSettings(text); }, ThrowsMessage<std::runtime_error>(StrEq("")));
    }
}

TEST(ReadTemplateFile, EveryLineEndsWithCrLf)
{
    TScratchFolder scratch;
    // Each line ends in CR LF afterwards, including a last line that had none; a lone LF becomes
    // CR LF, and an empty file stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\n", "a\r\n"},
        {"a\r\nb", "a\r\nb\r\n"},
        {"a\n\nb\r\n", "a\r\n\r\nb\r\n"},
        {"\n", "\r\n"},
    };
    for (const auto& [text, expected] : cases) {
        WriteText(scratch / "t.tp", text);
        EXPECT_EQ(ReadTemplateFile(scratch / "t.tp"), expected);
    }
    EXPECT_THAT([&] { ReadTemplateFile(scratch / "missing.tp"); },
                ThrowsMessage<std::runtime_error>(StartsWith("Cannot open file")));
}

TEST(ListAlbumStyles, SortsWithoutCaseAndLeavesOutHiddenEntries)
{
    TScratchFolder scratch;
    // Ignoring case gives alpha, beta, Default, Zeta; plain byte order would put Default and Zeta
    // first.
    for (const char* folder : {"beta", "Default", "alpha", ".hidden", "Zeta"})
        fs::create_directories(scratch / folder);
    WriteText(scratch / "notes.txt", "");
    WriteText(scratch / ".secret", "");
    // Files are listed as well as folders, names starting with '.' are left out, and every name
    // ends in CR LF.
    EXPECT_EQ(ListAlbumStyles(scratch.Path()), "alpha\r\nbeta\r\nDefault\r\nnotes.txt\r\nZeta\r\n");
    fs::remove_all(scratch / "beta");
    fs::remove_all(scratch / "alpha");
    // The second call sees the deletions, so each call reads the folder again.
    EXPECT_EQ(ListAlbumStyles(scratch.Path()), "Default\r\nnotes.txt\r\nZeta\r\n");

    // A missing folder gives its path followed by a full stop as the message.
    EXPECT_THAT([&] { ListAlbumStyles(scratch / "none"); },
                ThrowsMessage<std::runtime_error>(StrEq((scratch / "none").string() + ".")));
}

TEST_F(TAlbumFixture, StyleFallsBackToDefault)
{
    WriteStyle(templates, "Default");
    WriteStyle(templates, "Other", {.header = "other"});
    // An empty name, a missing style, "." and any name containing ".." fall back to Default, even
    // when "../Templates/Other" would reach an existing style.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Default"}, {"Missing", "Default"}, {"Other", "Other"}, {"../Templates/Other", "Default"},
        {"..", "Default"}, {".", "Default"},
    };
    for (const auto& [name, folder] : cases) {
        SCOPED_TRACE(name);
        const TPageTemplate style(name, templates);
        // Appending "" makes the expected path end in a separator, matching how StyleFolder is
        // stored.
        EXPECT_EQ(style.StyleFolder, templates / folder / "");
        // StyleName keeps the name as given; only an empty name becomes "Default".
        EXPECT_EQ(style.StyleName, name.empty() ? "Default" : name);
    }
    const TPageTemplate other("Other", templates);
    // HeaderText carries the CR LF that ReadTemplateFile added.
    EXPECT_EQ(other.HeaderText, "other\r\n");
    EXPECT_EQ(other.PageFileName, "index.html");
    EXPECT_EQ(other.PreviewPicture.Width(), 4);
    EXPECT_EQ(other.PreviewPicture.Height(), 3);
}

TEST_F(TAlbumFixture, StyleFailuresAndTheirMessages)
{
    // With no templates folder, the message is the templates path with a trailing separator.
    EXPECT_THAT([&] { TPageTemplate("Default", templates); },
                ThrowsMessage<std::runtime_error>(StrEq((templates / "").string())));

    WriteStyle(templates, "Default");
    fs::remove(templates / "Default" / "settings.ini");
    // A missing or unparsable settings.ini gives the same empty message as ParseStyleSettings.
    EXPECT_THAT([&] { TPageTemplate("Default", templates); }, ThrowsMessage<std::runtime_error>(StrEq("")));

    WriteText(templates / "Default" / "settings.ini", "index.html\n\n120x\n120\n3\npreview.png\n\nTrue\n");
    EXPECT_THAT([&] { TPageTemplate("Default", templates); }, ThrowsMessage<std::runtime_error>(StrEq("")));

    WriteText(templates / "Default" / "settings.ini", Settings(3));
    fs::remove(templates / "Default" / "preview.png");
    // A missing or unreadable preview picture gives a message of one space.
    EXPECT_THAT([&] { TPageTemplate("Default", templates); }, ThrowsMessage<std::runtime_error>(StrEq(" ")));
    WriteText(templates / "Default" / "preview.png", "not a picture");
    EXPECT_THAT([&] { TPageTemplate("Default", templates); }, ThrowsMessage<std::runtime_error>(StrEq(" ")));

    WritePicture(templates / "Default" / "preview.png", 2, 2);
    fs::remove(templates / "Default" / "rowbreak.tp");
    // A missing template file gives a message naming that file, as ReadTemplateFile reports.
    EXPECT_THAT([&] { TPageTemplate("Default", templates); },
                ThrowsMessage<std::runtime_error>(HasSubstr("rowbreak.tp")));
}

TEST_F(TAlbumFixture, RowBreaksFollowEveryFullRowButTheLast)
{
    const struct {
        int count;
        int perRow;
        std::vector<int> breaksAfter;
    } cases[] = {{7, 3, {2, 5}}, {6, 3, {2}}, {3, 1, {0, 1}}, {1, 1, {}}, {2, 5, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " pictures, " << c.perRow << " per row");
        // Each case starts from empty folders, because the style and the picture count change.
        fs::remove_all(templates);
        fs::remove_all(out);
        fs::create_directories(out);
        WriteStyle(templates, "Default", {.settings = Settings(c.perRow)});
        const std::vector<std::string> pictures = Pictures(c.count);
        std::vector<std::string> expected;
        for (int i = 0; i < c.count; ++i) {
            expected.push_back(Item(i, "p" + std::to_string(i) + ".png"));
            if (std::find(c.breaksAfter.begin(), c.breaksAfter.end(), i) != c.breaksAfter.end())
                expected.push_back("BR");
        }
        // The empty style name falls back to Default, and the call returns the path of the page it
        // wrote.
        const fs::path page = TPageTemplate("", templates).GenerateAlbum(out, pictures, "T", false);
        EXPECT_EQ(page, out / "index.html");
        EXPECT_EQ(ReadText(page), Page("T", expected));
        for (int i = 0; i < c.count; ++i)
            EXPECT_TRUE(fs::exists(out / "Thumbs" / ("p" + std::to_string(i) + ".jpg")));
    }
}

TEST_F(TAlbumFixture, LinksAreRelativeToTheAlbumFolderAndPercentEncoded)
{
    WriteStyle(templates, "Default");
    const fs::path other = scratch / "Other";
    // The names are a plain name, a name made of characters that need encoding, and a name with
    // non-ASCII bytes.
    const std::string names[] = {"LM-p.jpg", "a #%'\"\\b.png", "\xC3\xA9t\xC3\xA9.jpg"};
    std::vector<std::string> pictures;
    for (const std::string& name : names) {
        pictures.push_back((out / name).string());
        WritePicture(pictures.back(), 8, 6);
    }
    // A picture outside the album folder still gets its thumbnail inside Thumbs.
    pictures.push_back((other / "q.jpg").string());
    WritePicture(pictures.back(), 8, 6);

    // Characters are encoded as %XX in uppercase hex, byte by byte, while '-' and '.' stay; the
    // break after item 2 comes from 3 per row.
    const std::vector<std::string> expected = {
        "0|Thumbs/LM-p.jpg|LM-p.jpg||",
        "1|Thumbs/a%20%23%25%27%22%5Cb.jpg|a%20%23%25%27%22%5Cb.png||",
        "2|Thumbs/%C3%A9t%C3%A9.jpg|%C3%A9t%C3%A9.jpg||",
        "BR",
        "3|Thumbs/q.jpg|../Other/q.jpg||",
    };
    const TPageTemplate style("Default", templates);
    style.GenerateAlbum(out, pictures, "T", false);
    EXPECT_EQ(ReadText(out / "index.html"), Page("T", expected));
    // The folder as the user gave it, with a trailing "/": the same links.
    style.GenerateAlbum(out.string() + "/", pictures, "T", false);
    EXPECT_EQ(ReadText(out / "index.html"), Page("T", expected));
    // Only the links are encoded; the thumbnail file on disk keeps the raw name.
    EXPECT_TRUE(fs::exists(out / "Thumbs" / "a #%'\"\\b.jpg"));
}

TEST(RelativeLink, FromTheBaseFolderToAFile)
{
    const struct {
        const char* base;
        const char* file;
        const char* link;
    } cases[] = {
        {"/d/Out", "/d/Out/LM-p.jpg", "LM-p.jpg"},
        {"/d/Out/", "/d/Out/Thumbs/LM-p.jpg", "Thumbs/LM-p.jpg"},
        {"/d/Out//", "/d/Other/q.jpg", "../Other/q.jpg"},
        {"/d/Out/deep/er", "/x.jpg", "../../../../x.jpg"},
        {"/", "/d/a b.jpg", "d/a%20b.jpg"},
        {"/d/Out", "/d/Out/./sub/../c\\d.jpg", "c%5Cd.jpg"},
        {"/d/Out", "/d/Out/100%25?x#y.jpg", "100%2525%3Fx%23y.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " to " + c.file);
        EXPECT_EQ(RelativeLink(c.base, c.file), c.link);
    }
    const fs::path here = fs::current_path();
    // A relative base is taken against the current directory.
    EXPECT_EQ(RelativeLink("album", here / "album" / "p.jpg"), "p.jpg");
}

TEST_F(TAlbumFixture, PicturesSharingAThumbnailNameLeaveTheLaterOne)
{
    WriteStyle(templates, "Default");
    // Both pictures map to Thumbs/a.jpg. The later one, 20x40 fitted into 120x120, gives 60x120,
    // and it must win with one or two jobs.
    const std::vector<std::string> pictures = {(out / "a.png").string(), (out / "a.tif").string()};
    WritePicture(pictures[0], 40, 20);
    WritePicture(pictures[1], 20, 40);
    for (int jobs : {1, 2}) {
        // ItemDone is left empty, so no progress is reported.
        TPageTemplate("Default", templates).GenerateAlbum(out, pictures, "T", false, {.Jobs = jobs, .ItemDone = {}});
        TBitmap thumb;
        TIOParams params;
        LoadPicture(out / "Thumbs" / "a.jpg", thumb, params);
        EXPECT_EQ(thumb.Width(), 60);
        EXPECT_EQ(thumb.Height(), 120);
        EXPECT_EQ(ReadText(out / "index.html"),
                  Page("T", {"0|Thumbs/a.jpg|a.png||", "1|Thumbs/a.jpg|a.tif||"}));
    }
}

TEST_F(TAlbumFixture, ExifTextsAreEscapedAndBrokenIntoLines)
{
    const fs::path picture = out / "cam.jpg";
    // The sample camera picture is copied so its metadata can be changed without touching the
    // repository file.
    fs::copy_file(RepoFile("shared/tests/data/Canon_40D.jpg"), picture);
    {
        auto image = Exiv2::ImageFactory::open(picture.string());
        image->readMetadata();
        // The description holds each character that HtmlEscape changes except the single quote;
        // the block ends before the files are read back.
        image->exifData()["Exif.Image.ImageDescription"] = std::string("Tom & Jerry <b>\"quoted\"</b>");
        image->writeMetadata();
    }
    const std::string shortText = ExifShortSummary(Params(picture));
    const std::string longText = ExifLongSummary(Params(picture));
    // The summaries themselves are unescaped; escaping happens only when the page is built.
    ASSERT_THAT(longText, HasSubstr("Tom & Jerry <b>\"quoted\"</b>\r\n"));
    ASSERT_THAT(shortText, testing::EndsWith("\r\n"));

    for (const bool breakLines : {true, false}) {
        SCOPED_TRACE(breakLines);
        WriteStyle(templates, "Default",
                   {.settings = Settings(3, breakLines ? "True" : "False"),
                    .thumb = "[<!--[SHORTEXIF]-->][<!--[LONGEXIF]-->]"});
        // The last argument turns on the SHORTEXIF and LONGEXIF placeholders.
        TPageTemplate("Default", templates).GenerateAlbum(out, {picture.string()}, "T", true);
        const std::string page = ReadText(out / "index.html");
        const std::string escaped = "Tom &amp; Jerry &lt;b&gt;&quot;quoted&quot;&lt;/b&gt;";
        const std::string lineEnd = breakLines ? "<br>" : "\r\n";
        // With BreakLines each CR LF of the camera texts becomes "<br>"; without it, the CR LF
        // stays.
        EXPECT_THAT(page, HasSubstr(escaped + lineEnd + "]"));
        // Every line of both texts ends in the line end, the last one too.
        const auto lines = [](const std::string& text) {
            return std::count(text.begin(), text.end(), '\n');
        };
        // The item is everything between the 5-byte header line "H T\r\n" and the footer.
        const std::string item = page.substr(5, page.rfind("F T") - 5);
        ASSERT_EQ(page.substr(0, 5), "H T\r\n");
        if (breakLines) {
            std::size_t brs = 0;
            for (std::size_t at = 0; (at = item.find("<br>", at)) != std::string::npos; ++at)
                ++brs;
            // One "<br>" per LF in the two summaries means every line end is replaced exactly
            // once.
            EXPECT_EQ(brs, static_cast<std::size_t>(lines(shortText) + lines(longText)));
            EXPECT_THAT(item, HasSubstr("<br>][")) << "the short text ends with <br> too";
            // Only the CR LF that ReadTemplateFile appended to thumb.tp is left.
            EXPECT_EQ(lines(item), 1) << "only the template's own line end";
        } else {
            EXPECT_THAT(item, HasSubstr("\r\n]["));
        }
    }

    // Without the flag both placeholders vanish.
    TPageTemplate("Default", templates).GenerateAlbum(out, {picture.string()}, "T", false);
    EXPECT_EQ(ReadText(out / "index.html"), Page("T", {"[][]"}));
}

TEST_F(TAlbumFixture, TitleGoesInAsItIsAndOnlyIntoHeaderAndFooter)
{
    WriteStyle(templates, "Default", {.thumb = "<!--[TITLE]--><!--[COUNTER]-->"});
    const std::string title = "Tom & Jerry <3 <!--[TITLE]--> <!--[COUNTER]-->";
    TPageTemplate("Default", templates).GenerateAlbum(out, Pictures(1), title, false);
    // The title goes into the header and footer unescaped. The thumb's TITLE placeholder stays as
    // written, and the placeholders inside the title are never replaced, because inserted text is
    // not scanned again.
    EXPECT_EQ(ReadText(out / "index.html"), Page(title, {"<!--[TITLE]-->0"}));
}

TEST(ReplaceAll, MakesOnePassAndNeverScansWhatItInserted)
{
    const struct {
        const char* text;
        const char* placeholder;
        const char* value;
        const char* expected;
    } cases[] = {
        {"a<X>b<X>", "<X>", "1", "a1b1"},
        {"<X><X>", "<X>", "<X><X>", "<X><X><X><X>"},
        {"aaa", "aa", "b", "ba"},
        {"<X", "<X>", "1", "<X"},
        {"<<X>>", "<X>", "", "<>"},
        {"abc", "", "z", "abc"},
        {"", "<X>", "z", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.placeholder, c.value), c.expected) << c.text;
}

TEST(ThumbnailSize, BoxRuleWithHalvesToEven)
{
    const struct {
        int width, height, maxWidth, maxHeight;
        TThumbSize expected;
    } cases[] = {
        {4000, 3000, 120, 120, {120, 90}},
        {3000, 4000, 120, 120, {90, 120}},
        {100, 50, 120, 120, {120, 60}},    // enlarged
        {4000, 3000, 120, 90, {120, 90}},  // same shape: the width rules
        {2, 1, 5, 5, {5, 2}},              // 2.5 goes to 2
        {2, 7, 1, 5, {1, 4}},              // 3.5 goes to 4
        {10000, 1, 120, 120, {120, 1}},    // 0.012 would be no row at all
        {1, 10000, 120, 120, {1, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.maxWidth << "x" << c.maxHeight);
        const TThumbSize size = ThumbnailSize(c.width, c.height, c.maxWidth, c.maxHeight);
        EXPECT_EQ(size.Width, c.expected.Width);
        EXPECT_EQ(size.Height, c.expected.Height);
    }
}

TEST(MakeThumbnail, WritesAJpegWithTheLoadedCameraData)
{
    TScratchFolder scratch;
    WritePicture(scratch / "small.png", 100, 50);
    // A 100x50 picture in a 120x120 box is enlarged to 120x60 and saved as JPEG.
    MakeThumbnail(scratch / "small.png", scratch / "small.jpg", 120, 120);
    TBitmap thumb;
    TIOParams params;
    LoadPicture(scratch / "small.jpg", thumb, params);
    EXPECT_EQ(params.FileType, "JPEG");
    EXPECT_EQ(thumb.Width(), 120);
    EXPECT_EQ(thumb.Height(), 60);

    // The thumbnail keeps the camera data of its source, and the wide sample fills the 160 width.
    MakeThumbnail(RepoFile("shared/tests/data/Canon_40D.jpg"), scratch / "canon.jpg", 160, 160);
    const TIOParams canon = Params(scratch / "canon.jpg");
    EXPECT_EQ(canon.Exif.Make, "Canon");
    EXPECT_EQ(canon.Width, 160);
}

TEST(MakeThumbnail, FailureMessages)
{
    TScratchFolder scratch;
    // An unreadable source gives a message of one space.
    WriteText(scratch / "broken.jpg", "no picture");
    EXPECT_THAT([&] { MakeThumbnail(scratch / "broken.jpg", scratch / "t.jpg", 120, 120); },
                ThrowsMessage<std::runtime_error>(StrEq(" ")));
    WritePicture(scratch / "p.png", 10, 10);
    // A box side below 1 fails with the output path as the message.
    for (const auto& [width, height] : {std::pair{0, 120}, {120, 0}, {-5, 120}}) {
        EXPECT_THAT([&] { MakeThumbnail(scratch / "p.png", scratch / "t.jpg", width, height); },
                    ThrowsMessage<std::runtime_error>(StrEq((scratch / "t.jpg").string())));
    }
    EXPECT_THAT([&] { MakeThumbnail(scratch / "p.png", scratch / "missing" / "t.jpg", 120, 120); },
                ThrowsMessage<std::runtime_error>(StrEq((scratch / "missing" / "t.jpg").string())));
    // None of these failures leaves a file at t.jpg.
    EXPECT_FALSE(fs::exists(scratch / "t.jpg"));
}

TEST_F(TAlbumFixture, AThumbnailThatCannotBeMadeLeavesItsItem)
{
    WriteStyle(templates, "Default");
    std::vector<std::string> pictures = Pictures(2);
    WriteText(pictures[1], "not a picture any more");
    // An old thumbnail is placed under the name the broken picture would use.
    WriteText(out / "Thumbs" / "p1.jpg", "an old thumbnail");
    // The failed thumbnail does not stop the album: the item is still written, and the old file is
    // removed.
    TPageTemplate("Default", templates).GenerateAlbum(out, pictures, "T", true);
    EXPECT_EQ(ReadText(out / "index.html"), Page("T", {Item(0, "p0.png"), Item(1, "p1.png")}));
    EXPECT_TRUE(fs::exists(out / "Thumbs" / "p0.jpg"));
    EXPECT_FALSE(fs::exists(out / "Thumbs" / "p1.jpg")) << "the old thumbnail would show another picture";
}

TEST_F(TAlbumFixture, GenerateAlbumFailures)
{
    WriteStyle(templates, "Default");
    const TPageTemplate style("Default", templates);
    const std::vector<std::string> pictures = Pictures(2);

    // An empty picture list fails with an empty message, and a missing album folder gives its
    // path.
    EXPECT_THAT([&] { style.GenerateAlbum(out, {}, "T", false); }, ThrowsMessage<std::runtime_error>(StrEq("")));
    EXPECT_THAT([&] { style.GenerateAlbum(scratch / "none", pictures, "T", false); },
                ThrowsMessage<std::runtime_error>(StrEq((scratch / "none").string())));
    // A file where the Thumbs folder belongs fails with that path as the message.
    WriteText(out / "Thumbs", "a file in the way");
    EXPECT_THAT([&] { style.GenerateAlbum(out, pictures, "T", false); },
                ThrowsMessage<std::runtime_error>(StrEq((out / "Thumbs").string())));
    fs::remove(out / "Thumbs");

    // The page is replaced only once it is complete: a failed write leaves the old one.
    // The thumbnails are written the same way, so the write after them fails.
    WriteText(out / "index.html", "old page");
    int writes = 0;
    // The observer counts completed atomic writes. At the second one, both thumbnails are written
    // and failure injection is armed with 3, so the page write that follows fails.
    SetAtomicWriteObserverForTesting([&] {
        if (++writes == 2)
            SetAtomicWriteFailureForTesting(3);
    });
    EXPECT_THAT([&] { style.GenerateAlbum(out, pictures, "T", false); },
                ThrowsMessage<std::runtime_error>(StartsWith("Cannot write file")));
    // Both hooks are process-wide and are cleared before the checks.
    SetAtomicWriteObserverForTesting({});
    SetAtomicWriteFailureForTesting(-1);
    // Exactly two observed writes means the page write never completed.
    EXPECT_EQ(writes, 2);
    EXPECT_TRUE(fs::exists(out / "Thumbs" / "p1.jpg"));
    EXPECT_EQ(ReadText(out / "index.html"), "old page");
}

TEST_F(TAlbumFixture, NoRowLengthFailsAfterTheFirstThumbnail)
{
    // Zero and negative counts parse without error. GenerateAlbum throws only after the first
    // thumbnail is made and writes no page.
    for (int perRow : {0, -3}) {
        fs::remove_all(out);
        fs::create_directories(out);
        WriteStyle(templates, "Default", {.settings = Settings(perRow)});
        const std::vector<std::string> pictures = Pictures(3);
        EXPECT_THAT([&] { TPageTemplate("Default", templates).GenerateAlbum(out, pictures, "T", false); },
                    ThrowsMessage<std::runtime_error>(StrEq("ThumbsPerRow below 1")));
        EXPECT_TRUE(fs::exists(out / "Thumbs" / "p0.jpg"));
        EXPECT_FALSE(fs::exists(out / "Thumbs" / "p1.jpg"));
        EXPECT_FALSE(fs::exists(out / "index.html"));
    }
}

TEST_F(TAlbumFixture, MiscFilesAreCopiedWithTheirFolders)
{
    WriteStyle(templates, "Default");
    // Everything under Misc is copied into the album folder with its subfolders, and the old
    // album.css is overwritten.
    WriteText(templates / "Default" / "Misc" / "assets" / "album.css", "body{}");
    WriteText(templates / "Default" / "Misc" / "assets" / "icons" / "next.svg", "<svg/>");
    WriteText(out / "assets" / "album.css", "old");
    TPageTemplate("Default", templates).GenerateAlbum(out, Pictures(1), "T", false);
    EXPECT_EQ(ReadText(out / "assets" / "album.css"), "body{}");
    EXPECT_EQ(ReadText(out / "assets" / "icons" / "next.svg"), "<svg/>");
}

TEST_F(TAlbumFixture, JobsGiveTheSameFiles)
{
    WriteStyle(templates, "Default");
    std::vector<std::string> pictures = Pictures(5);
    // p1.png and p1.tif share Thumbs/p1.jpg, so 7 pictures give 6 thumbnails plus index.html,
    // which is the 7 files checked below.
    pictures.push_back((out / "p1.tif").string());
    WritePicture(pictures.back(), 30, 10);
    fs::copy_file(RepoFile("shared/tests/data/Canon_40D.jpg"), out / "cam.jpg");
    pictures.push_back((out / "cam.jpg").string());

    std::map<int, std::map<std::string, std::string>> files;
    for (int jobs : {1, 2, 3}) {
        fs::remove_all(out / "Thumbs");
        std::vector<int> progress;
        TPageTemplate("Default", templates)
            .GenerateAlbum(out, pictures, "T", true, {.Jobs = jobs, .ItemDone = [&](int done) {
                                                          progress.push_back(done);
                                                      }});
        // ItemDone reports the running count 1 to 7 in order, whatever the number of jobs.
        EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        files[jobs]["index.html"] = ReadText(out / "index.html");
        for (const auto& entry : fs::directory_iterator(out / "Thumbs"))
            files[jobs][entry.path().filename().string()] = ReadText(entry.path());
    }
    EXPECT_EQ(files[1].size(), 7u);
    EXPECT_EQ(files[1], files[2]);
    EXPECT_EQ(files[1], files[3]);
}

TEST(WriteAlbumFile, WritesTheTextAndOneLineEnd)
{
    TScratchFolder scratch;
    // WriteAlbumFile appends one CR LF after the given text.
    WriteAlbumFile(scratch / "a.html", "x\r\n");
    EXPECT_EQ(ReadText(scratch / "a.html"), "x\r\n\r\n");
}

TEST(HtmlEscape, EscapesMarkupCharacters)
{
    // A single quote becomes "&#39;", and non-ASCII bytes pass through unchanged.
    EXPECT_EQ(HtmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    EXPECT_EQ(HtmlEscape("plain \xC3\xA9"), "plain \xC3\xA9");
}

// The styles that ship: each reads, "Default" is among them, pages are
// "index.html" (the options form opens that name), one style makes real rows
// and one keeps the line ends of the camera data.
TEST(ShippedStyles, ReadAndCoverRowsAndLineEnds)
{
    const fs::path templates = RepoFile("data/Templates");
    const std::string list = ListAlbumStyles(templates);
    EXPECT_THAT(list, HasSubstr("Default\r\n"));
    int withRows = 0, keepingLineEnds = 0, styles = 0;
    // Splits the CR LF list; every entry, including any file listed, must load as a style.
    for (std::size_t at = 0, end; (end = list.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string name = list.substr(at, end - at);
        SCOPED_TRACE(name);
        const TPageTemplate style(name, templates);
        EXPECT_EQ(style.StyleFolder, templates / name / "");
        EXPECT_EQ(style.PageFileName, "index.html");
        EXPECT_GE(style.ThumbsPerRow, 1);
        EXPECT_GE(style.PreviewPicture.Width(), 100);
        EXPECT_THAT(style.HeaderText, StartsWith("<!DOCTYPE html>"));
        withRows += !style.RowBreakText.empty();
        keepingLineEnds += !style.BreakLines;
        ++styles;
    }
    // Exactly three entries must be listed and loaded.
    EXPECT_EQ(styles, 3);
    EXPECT_GE(withRows, 1);
    EXPECT_GE(keepingLineEnds, 1);
}
