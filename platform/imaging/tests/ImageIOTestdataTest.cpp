// The collected real-world pictures in ../shared/testdata: camera data against
// the tables read by a widely used metadata tool, and every file loading or
// failing with a reason. Skipped where that folder is not present (CI).

#include "ImageIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "ImageIOTestSupport.h"

namespace fs = std::filesystem;

namespace {

// "\t" and "\n" turn into a tab and a newline; a backslash before any other character yields that
// character alone, so two backslashes give one, and a lone backslash at the end stays.
std::string Unescape(const std::string& cell)
{
    std::string out;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\\' && i + 1 < cell.size()) {
            const char next = cell[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += cell[i];
        }
    }
    return out;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t'))
        cells.push_back(Unescape(cell));
    // getline yields no empty last cell after a trailing tab, so "a\tb\t" would give two cells,
    // not three, without this; an empty line gives no cells.
    if (!line.empty() && line.back() == '\t')
        cells.emplace_back();
    return cells;
}

using TRow = std::map<std::string, std::string>;

// The first line names the columns; a short row gets "" for its missing columns and extra cells
// are dropped. A missing file gives no rows.
std::vector<TRow> ReadTable(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> columns = SplitTabs(line);
    std::vector<TRow> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = SplitTabs(line);
        TRow row;
        for (std::size_t i = 0; i < columns.size(); ++i)
            row[columns[i]] = i < cells.size() ? cells[i] : "";
        rows.push_back(row);
    }
    return rows;
}

// exiftool writes "undef" for 0/0; the program reads such a value as 0.
double Number(const std::string& cell)
{
    // An empty cell also reads as 0; std::stod throws on any other text that is not a number,
    // which fails the test.
    return cell.empty() || cell == "undef" ? 0 : std::stod(cell);
}

void ExpectNumber(const char* column, const TRow& row, double actual)
{
    // The tolerance is a millionth of the expected value, at least 1e-6: 250 allows 0.00025, and 0
    // allows 0.000001.
    const double expected = Number(row.at(column));
    // exiftool prints 10 significant digits, the APEX columns 7.
    EXPECT_NEAR(actual, expected, std::max(1e-6, std::abs(expected) * 1e-6)) << column;
}

// The folder's table must be there and hold rows: a table that is missing or
// empty would otherwise let the comparison pass without checking a thing.
void CompareWithTable(const fs::path& folder)
{
    // An ASSERT failure returns only from this function, so the caller still goes on to its next
    // folder.
    const fs::path table = folder / "exif-expected.tsv";
    ASSERT_TRUE(fs::is_regular_file(table)) << table << " is missing";
    const std::vector<TRow> rows = ReadTable(table);
    ASSERT_FALSE(rows.empty()) << table << " holds no rows";
    for (const TRow& row : rows) {
        const std::string file = row.at("file");
        // rfind(prefix, 0) == 0 tests for a prefix; damaged files have rows in the table but are
        // not loaded here.
        if (file.rfind("corrupt_", 0) == 0)
            continue;
        SCOPED_TRACE(file);
        TBitmap picture;
        TIOParams params;
        // A throw stops the remaining rows of this table.
        ASSERT_NO_THROW(LoadPicture(folder / file, picture, params));
        const TExifData& exif = params.Exif;
        bool anyTag = false;
        // Width and height are left out because they are compared with params, not with the EXIF
        // data; any other filled column means EXIF data is expected.
        for (const auto& [column, value] : row)
            if (column != "file" && column != "ImageWidth" && column != "ImageHeight" && !value.empty())
                anyTag = true;
        EXPECT_EQ(exif.HasEXIFData, anyTag);
        EXPECT_EQ(exif.Make, row.at("Make"));
        EXPECT_EQ(exif.Model, row.at("Model"));
        EXPECT_EQ(exif.DateTime, row.at("DateTime"));
        EXPECT_EQ(exif.DateTimeOriginal, row.at("DateTimeOriginal"));
        EXPECT_EQ(exif.Copyright, row.at("Copyright"));
        EXPECT_EQ(exif.ImageDescription, row.at("ImageDescription"));
        ExpectNumber("ExposureTime", row, exif.ExposureTime);
        ExpectNumber("FNumber", row, exif.FNumber);
        ExpectNumber("ExposureProgram", row, exif.ExposureProgram);
        // Only the first ISO entry is compared.
        ExpectNumber("ISO", row, exif.ISOSpeedRatings[0]);
        ExpectNumber("ShutterSpeedValueAPEX", row, exif.ShutterSpeedValue);
        ExpectNumber("ApertureValueAPEX", row, exif.ApertureValue);
        ExpectNumber("SubjectDistance", row, exif.SubjectDistance);
        ExpectNumber("MeteringMode", row, exif.MeteringMode);
        ExpectNumber("LightSource", row, exif.LightSource);
        ExpectNumber("Flash", row, exif.Flash);
        ExpectNumber("FocalLength", row, exif.FocalLength);
        ExpectNumber("ExposureIndex", row, exif.ExposureIndex);
        ExpectNumber("Orientation", row, exif.Orientation);
        ExpectNumber("ImageWidth", row, params.Width);
        ExpectNumber("ImageHeight", row, params.Height);
    }
}

// Either passes both branches of the load test, since Fail is checked only when the file loads and
// Load only when it fails.
enum class TExpect { Load, Fail, Either };

// What the README says of each file: damaged ones fail, RAW files without
// their sensor data fail, "questionable" BMPs and the float TIFF may go either
// way, everything else loads.
TExpect ExpectationFor(const std::string& folder, const std::string& name)
{
    // Checked before the folder rules, so a "corrupt_" name fails even in the raw folder; in the
    // png folder any name starting with 'x' fails.
    if (name.rfind("corrupt_", 0) == 0 || name.rfind("b_", 0) == 0 || (folder == "png" && name[0] == 'x'))
        return TExpect::Fail;
    // In the raw folder only colorchart.dng and names starting "jpeg-named-as" are expected to
    // load.
    if (folder == "raw")
        return name == "colorchart.dng" || name.rfind("jpeg-named-as", 0) == 0 ? TExpect::Load : TExpect::Fail;
    if (name.rfind("q_", 0) == 0 || name == "gradient-3c-32b-float.tiff")
        return TExpect::Either;
    return TExpect::Load;
}

} // namespace

TEST(ImageIOTestdata, CameraDataMatchesTheTables)
{
    const fs::path testdata = SharedTestData();
    if (testdata.empty())
        GTEST_SKIP() << "../shared/testdata is not present";
    CompareWithTable(testdata / "exif");
    CompareWithTable(testdata / "orientation");
}

TEST(ImageIOTestdata, EveryFileLoadsOrFailsWithAReason)
{
    const fs::path testdata = SharedTestData();
    if (testdata.empty())
        GTEST_SKIP() << "../shared/testdata is not present";
    std::vector<fs::path> files;
    // The README and the tables (.md, .tsv) are not pictures.
    for (const auto& entry : fs::recursive_directory_iterator(testdata))
        if (entry.is_regular_file() && entry.path().extension() != ".md" && entry.path().extension() != ".tsv")
            files.push_back(entry.path());
    // Directory iteration order is unspecified; sorting keeps the printed LOAD/FAIL list stable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // The folder is the file's direct parent, such as "png" or "raw", which ExpectationFor
        // matches against.
        const std::string folder = file.parent_path().filename().string();
        const std::string name = file.filename().string();
        const std::string shown = folder + "/" + name;
        SCOPED_TRACE(shown);
        TBitmap picture;
        TIOParams params;
        try {
            LoadPicture(file, picture, params);
            std::cout << "LOAD " << shown << "  " << params.FileType << " " << picture.Width() << "x"
                      << picture.Height() << "\n";
            EXPECT_NE(ExpectationFor(folder, name), TExpect::Fail) << "a damaged file loaded";
            EXPECT_EQ(picture.PixelFormat(), pf24bit);
        } catch (const ELoadAborted& e) {
            const std::string reason = e.what();
            const std::string prefix = "Cannot load \"" + file.string() + "\": ";
            // Strips the "Cannot load "<path>": " prefix for printing; min keeps substr in range
            // for a shorter message.
            std::cout << "FAIL " << shown << "  " << reason.substr(std::min(reason.size(), prefix.size())) << "\n";
            EXPECT_NE(ExpectationFor(folder, name), TExpect::Load) << reason;
            // The message must run more than five characters past the prefix to count as a reason.
            EXPECT_GT(reason.size(), prefix.size() + 5) << "no reason given";
        }
    }
}

// Every camera JPEG gives the same rows when its decoding is split in two.
TEST(ImageIOTestdata, JpegsDecodeAlikeOnOneAndTwoThreads)
{
    const fs::path testdata = SharedTestData();
    if (testdata.empty())
        GTEST_SKIP() << "../shared/testdata is not present";
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testdata)) {
        // Non-regular entries give no bytes and are skipped by the size check.
        const TBytes data = entry.is_regular_file() ? ReadBytes(entry.path()) : TBytes();
        // 0xFF 0xD8 is the JPEG start-of-image marker; other files are skipped.
        if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8)
            continue;
        SCOPED_TRACE(entry.path().string());
        TBitmap whole;
        try {
            // Files that fail to decode in one reader are skipped here.
            whole = LoadJpegSplitAt(data, OneReader);
        } catch (const ELoadAborted&) {
            continue; // the damaged ones are the other test's
        }
        // The split falls just past the middle: 480 rows split at 243. Both decodings must match
        // byte for byte.
        const TBitmap parts = LoadJpegSplitAt(data, whole.Height() / 2 + 3);
        ASSERT_EQ(parts.Height(), whole.Height());
        EXPECT_EQ(LargestDifference(parts, whole), 0);
        ++compared;
    }
    std::cout << compared << " JPEGs compared\n";
    // At least 11 JPEGs must have been compared, so a nearly empty folder fails.
    EXPECT_GT(compared, 10);
}
