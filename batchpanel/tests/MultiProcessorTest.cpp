/*
 * Tests cover the rules for output file names and the ordering of pictures. MakeOutputFileName
 * takes the parameters, the source path, the prefix and suffix settings, and a predicate saying
 * which paths exist. The tests answer that predicate from a fixed set, so no files are involved.
 * The sorting test writes real bitmaps and staggers their modification times, because the date
 * order reads them from disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "MultiProcessor.h"
#include "TBitmap.h"

namespace fs = std::filesystem;
using testing::ElementsAre;

namespace {

// One row of the naming table: the values copied into TParameters, the name parts, the source
// picture and the paths reported as existing.
struct TNameCase {
    const char* name;
    int destination;
    const char* destinationPath;
    int imageFormat;
    bool overwrite;
    bool usePrefix;
    const char* prefix;
    const char* suffix;
    const char* picture;
    std::set<std::string> taken; // paths that exist already
    const char* expected;
};

} // namespace

TEST(MakeOutputFileName, FolderFormatAndCollisionRules)
{
    // Rules shown by the rows: Destination 0 keeps the picture's folder, 1 uses DestinationPath,
    // and any other value gives the root. Each collision adds the prefix once more, or the suffix
    // before the extension; /pics/p.jpg with p.jpg and LM-p.jpg taken gives LM-LM-p.jpg. A blank
    // prefix or empty suffix becomes "_". Formats 1 and 2 replace or append .jpg and .tif, and 3
    // yields only the folder.
    const TNameCase cases[] = {
        {"own folder, free name", 0, "", 0, false, true, "LM-", "-LM", "/pics/p.jpg", {}, "/pics/p.jpg"},
        {"own folder, source exists", 0, "", 0, false, true, "LM-", "-LM", "/pics/p.jpg", {"/pics/p.jpg"},
         "/pics/LM-p.jpg"},
        {"prefix once more per collision", 0, "", 0, false, true, "LM-", "-LM", "/pics/p.jpg",
         {"/pics/p.jpg", "/pics/LM-p.jpg"}, "/pics/LM-LM-p.jpg"},
        {"suffix before the extension", 0, "", 0, false, false, "LM-", "-LM", "/pics/beach.png",
         {"/pics/beach.png", "/pics/beach-LM.png"}, "/pics/beach-LM-LM.png"},
        {"blank prefix is an underscore", 0, "", 0, false, true, " \t", "-LM", "/pics/p.jpg", {"/pics/p.jpg"},
         "/pics/_p.jpg"},
        {"empty suffix is an underscore", 0, "", 0, false, false, "LM-", "", "/pics/p.jpg", {"/pics/p.jpg"},
         "/pics/p_.jpg"},
        {"suffix on a name without extension", 0, "", 0, false, false, "LM-", "-LM", "/pics/p", {"/pics/p"},
         "/pics/p-LM"},
        {"overwrite replaces the source", 0, "", 0, true, true, "LM-", "-LM", "/pics/p.jpg", {"/pics/p.jpg"},
         "/pics/p.jpg"},
        {"destination folder", 1, "/out", 0, false, true, "LM-", "-LM", "/pics/p.jpg", {"/pics/p.jpg"}, "/out/p.jpg"},
        {"destination folder with slash", 1, "/out/", 0, false, true, "LM-", "-LM", "/pics/p.jpg", {}, "/out/p.jpg"},
        {"empty destination is the root", 1, "", 0, false, true, "LM-", "-LM", "/pics/p.jpg", {}, "/p.jpg"},
        {"other destinations are the root", 7, "/out", 0, false, true, "LM-", "-LM", "/pics/p.jpg", {}, "/p.jpg"},
        {"JPEG replaces the last extension", 0, "", 1, false, true, "LM-", "-LM", "/pics/a.tar.tif", {},
         "/pics/a.tar.jpg"},
        {"TIFF appends to a name without one", 0, "", 2, false, true, "LM-", "-LM", "/my.pics/a", {}, "/my.pics/a.tif"},
        {"two pictures wanting a.jpg", 0, "", 1, false, true, "LM-", "-LM", "/pics/a.tif",
         {"/pics/a.jpg", "/pics/a.tif", "/pics/LM-a.jpg"}, "/pics/LM-LM-a.jpg"},
        {"unknown format: no name", 0, "", 3, false, true, "LM-", "-LM", "/pics/a.jpg", {}, "/pics/"},
    };
    for (const TNameCase& c : cases) {
        // Labels any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        TParameters p;
        p.Destination = static_cast<std::uint8_t>(c.destination);
        p.DestinationPath = c.destinationPath;
        p.ImageFormat = static_cast<std::uint8_t>(c.imageFormat);
        p.OverwriteFiles = c.overwrite;
        // The lambda is the existence check, answered from the case's taken set.
        const fs::path result = MakeOutputFileName(p, c.picture, c.usePrefix, c.prefix, c.suffix,
                                                   [&](const fs::path& path) { return c.taken.count(path.string()) > 0; });
        EXPECT_EQ(result.string(), c.expected);
    }
}

TEST(MakeOutputFileName, ANameThatWouldLeaveTheFolderIsRefused)
{
    struct Case {
        const char* name;
        bool usePrefix;
        const char* prefix;
        const char* suffix;
        const char* picture;
    };
    const Case cases[] = {
        {"prefix climbing up", true, "../", "-LM", "/pics/p.jpg"},
        {"prefix into a sub-folder", true, "x/", "-LM", "/pics/p.jpg"},
        {"suffix with a separator", false, "LM-", "/../q", "/pics/p.jpg"},
        {"suffix making the parent", false, "LM-", ".", "/pics/."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TParameters p;
        p.Destination = 1;
        p.DestinationPath = "/out";
        // /out/p.jpg is reported taken, so the prefix or suffix must be applied. /out/. serves the
        // case whose picture name is ".".
        const auto taken = [](const fs::path& path) { return path == "/out/p.jpg" || path == "/out/."; };
        // A prefix or suffix carrying a separator, or one that turns the name into a folder
        // reference, throws EOutsideFolder.
        EXPECT_THROW(MakeOutputFileName(p, c.picture, c.usePrefix, c.prefix, c.suffix, taken), EOutsideFolder);
    }
    // Dots that are part of a name stay in the folder.
    TParameters p;
    // With default parameters the picture's own folder is used. The prefix ".." only joins the
    // file name, giving "..p.jpg" inside /pics.
    const fs::path result = MakeOutputFileName(p, "/pics/p.jpg", true, "..", "-LM",
                                               [](const fs::path& path) { return path == "/pics/p.jpg"; });
    EXPECT_EQ(result, "/pics/..p.jpg");
}

TEST(SortPictures, ByNameIgnoresAsciiCaseAndByDateFallsBackToThePath)
{
    std::vector<std::string> pictures = {"/p/b.jpg", "/p/A.jpg", "/p/a2.jpg", "/P/c.jpg"};
    // Mode 0 compares whole paths ignoring ASCII case. "/P/c.jpg" therefore sorts as "/p/c.jpg"
    // and comes last, and A.jpg precedes a2.jpg.
    SortPictures(pictures, 0);
    EXPECT_THAT(pictures, ElementsAre("/p/A.jpg", "/p/a2.jpg", "/p/b.jpg", "/P/c.jpg"));
    EXPECT_EQ(CompareByName("abc", "ABC"), 0);
    EXPECT_LT(CompareByName("ab", "abc"), 0);

    const fs::path folder = fs::temp_directory_path() / ("sorttest-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    // Hours relative to now. a.bmp and b.bmp share -2, so the date order falls back to the path
    // for them: x (-3), a, b, y (-1).
    const std::pair<const char*, int> files[] = {{"x.bmp", -3}, {"y.bmp", -1}, {"b.bmp", -2}, {"a.bmp", -2}};
    std::vector<std::string> byDate;
    for (const auto& [name, hours] : files) {
        // Real files are written because mode 1 reads each file's modification time.
        TBitmap(2, 2, pf24bit).SaveToFile(folder / name);
        fs::last_write_time(folder / name, now + std::chrono::hours(hours));
        byDate.push_back((folder / name).string());
    }
    SortPictures(byDate, 1);
    std::vector<std::string> names;
    for (const std::string& path : byDate)
        names.push_back(fs::path(path).filename().string());
    EXPECT_THAT(names, ElementsAre("x.bmp", "a.bmp", "b.bmp", "y.bmp"));
    fs::remove_all(folder);
}
