/*
 * Drives the lumetta-cli program as a child process and checks its exit codes, its one-line error
 * messages, the files it writes and leaves alone, and its log. The Cli fixture gives each test
 * process a fresh temporary folder holding a small BMP and a registry store file that names the
 * engine library. It points LUMETTA_REGISTRY at that store, and every run started through
 * std::system inherits it. Run and RunWithStreams build a shell command, redirect the three
 * standard streams to files and read back the exit status and standard error. Helpers in anonymous
 * namespaces write test pictures, list folders and take apart TIFF and JPEG bytes. The expected
 * exit codes are 0 for success, 2 for usage, 3 for input, 4 for output, 5 for a damaged
 * installation, 10 for a failed step, 11 for a batch with failures, 12 for a failed album and 130
 * for an interrupted batch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "FileUtils.h"
#include "ImageIO.h"
#include "Pixelforge_TLB.h"
#include "Registry.h"
#include "TBitmap.h"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// The outcome of one program run: its exit status and everything it wrote to standard error.
struct TRun {
    // Stays -1 when the program did not exit normally, for example when a signal ended it.
    int ExitCode = -1;
    std::string Errors; // what went to standard error
};

// The fixture behind every test. SetUp builds a private folder, a registry store and a 9 x 7 input
// picture. TearDown clears the variable and deletes the folder, so no test sees another's files.
class Cli : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent test processes apart. remove_all first clears anything a
        // crashed earlier run of the same id left behind.
        m_folder = fs::temp_directory_path() / ("clitest-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // The store lives inside the test folder, so it is deleted with it. The directory listings
        // in later tests count it, together with its lock file.
        m_registry = m_folder / "registry.reg";
        ::setenv("LUMETTA_REGISTRY", m_registry.c_str(), 1);
        // The variable is set before this object is made, so it writes to the same store the child
        // programs read.
        TRegistry registry(THive::ClassesRoot);
        // The class key's unnamed default value holds the engine library's path. Tests that remove
        // m_registry see how the program copes when the store names no engine.
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_ImageCleaner) + "\\InprocServer32", true));
        ASSERT_TRUE(registry.WriteString("", PIXELFORGE_PATH));

        // A 24-bit row of 9 pixels is 27 bytes, so the inner loop covers every byte. Each byte is
        // 29x + 13y mod 256; for example x = 26, y = 6 gives 832, which is stored as 64.
        TBitmap picture(9, 7, pf24bit);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 27; ++x)
                picture.ScanLine(y)[x] = static_cast<std::uint8_t>(29 * x + 13 * y);
        // in.bmp is written in the BMP format itself, so a pass-through run with every step off
        // must reproduce it byte for byte.
        picture.SaveToFile(m_folder / "in.bmp");
    }
    // The variable is cleared so it does not leak into later tests in this process that build
    // their own fixture.
    void TearDown() override
    {
        ::unsetenv("LUMETTA_REGISTRY");
        fs::remove_all(m_folder);
    }

    // Discards standard output and reads standard input from /dev/null. Tests that need either
    // stream use RunWithStreams.
    TRun Run(const std::string& arguments, const fs::path& program = LUMETTA_CLI)
    {
        return RunWithStreams(arguments, "/dev/null", "/dev/null", program);
    }
    // Runs the program with standard input from input and standard output
    // into output (both files).
    TRun RunWithStreams(const std::string& arguments, const std::string& input, const std::string& output,
                        const fs::path& program = LUMETTA_CLI)
    {
        // Standard error is always captured in the same file, so each run overwrites the previous
        // run's errors. The directory counts in later tests include this file.
        const fs::path errors = m_folder / "stderr.txt";
        // The whole line goes through the shell, so arguments may carry quoting, such as --prefix
        // ' ', which the shell takes apart before the program sees it.
        const std::string command = program.string() + " " + arguments + " <" + input + " >" + output + " 2>"
                                    + errors.string();
        const int status = std::system(command.c_str());
        TRun run;
        // WIFEXITED is false when a signal ended the program. Tests then see -1, which matches no
        // expected code.
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Errors = ReadFileText(errors);
        return run;
    }
    // Joins a name onto the test folder and returns it as a string, ready to paste into a command
    // line.
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // A copy of the program folder (its files, without the given one) in
    // folder; returns the copy's lumetta-cli.
    static fs::path CopyProgramFolder(const fs::path& folder, const std::string& without = "")
    {
        // Only regular files are copied, so sub-folders of the program folder (Templates, for
        // instance) are missing in the copy. The album test relies on that.
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(fs::path(LUMETTA_CLI).parent_path()))
            if (entry.is_regular_file() && entry.path().filename() != without)
                fs::copy_file(entry.path(), folder / entry.path().filename());
        // The copy runs from its own folder, so it resolves its engine and its log beside itself
        // and not beside the build.
        return folder / "lumetta-cli";
    }

    // Every step switched off.
    static std::string AllOff()
    {
        std::string sets;
        for (const char* key : {"UseResizeWidth", "UseResizeHeight", "UseAutoRotate", "UseLevelAdjustment",
                                "ApplyVignette", "BoostSaturation", "ApplySharpen", "RemoveNoise", "RevealShadows",
                                "AddCaption", "AddFrame"})
            sets += std::string(" --set ") + key + "=0";
        return sets;
    }

    fs::path m_folder;
    fs::path m_registry;
};

} // namespace

namespace {

// Writes count pictures "pN.<extension>" whose content differs, into folder.
std::vector<std::string> WritePictures(const fs::path& folder, int count, const char* extension, int width = 40,
                                       int height = 30)
{
    // The byte of picture n at (x, y) is (7x + 13y + 51n) xor (xy), truncated to 8 bits. The 51n
    // term makes each picture's content differ.
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int n = 0; n < count; ++n) {
        TBitmap picture(width, height, pf24bit);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3 * width; ++x)
                picture.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + n * 51) ^ (x * y));
        const fs::path path = folder / ("p" + std::to_string(n) + extension);
        // SavePicture picks the format from the extension, so the same helper makes PNG, JPEG, BMP
        // or TIFF inputs. Paths come back in creation order.
        SavePicture(path, picture, TIOParams());
        paths.push_back(path.string());
    }
    return paths;
}

// The names in a folder, sorted.
std::vector<std::string> Files(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Puts a space before every path, so "batch" + Joined(paths) needs no separator of its own. An
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += " " + path;
    return text;
}

} // namespace

TEST_F(Cli, WithEveryStepOffThePicturePassesThroughUnchanged)
{
    // With every switch at 0 the program should copy the picture unchanged, because input and
    // output are both BMP.
    const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + AllOff());
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("in.bmp")));
    // Only the two pictures and the registry: no temporary file left behind.
    int files = 0;
    // Counts every entry in the test folder, so a stray temporary file would raise the count above
    // the five listed.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder))
        ++files;
    EXPECT_EQ(files, 5) << "in, out, registry, its lock file and stderr.txt";
}

TEST_F(Cli, AFailedStepWritesNothingAndNamesTheStepTheReasonAndTheLog)
{
    // A size the engine accepts as a value but cannot make for this picture.
    const std::string absurd = " --set UseResizeWidth=1 --set ResizeWidth=2000000000";
    // The temporary stream writes and closes at the end of the statement. old.bmp stands for an
    // earlier result that a failed run must leave untouched.
    std::ofstream(Path("old.bmp")) << "an existing result";
    // One output exists already and one does not, so both the overwrite path and the create path
    // are checked for writing nothing.
    for (const char* out : {"old.bmp", "new.bmp"}) {
        SCOPED_TRACE(out);
        const TRun run = Run("enhance " + Path("in.bmp") + " " + Path(out) + AllOff() + absurd);
        EXPECT_EQ(run.ExitCode, 10);
        EXPECT_THAT(run.Errors, HasSubstr("\"Resizing\": ResizePicture: the new size "));
        EXPECT_THAT(run.Errors, HasSubstr("nothing was written"));
        EXPECT_THAT(run.Errors, HasSubstr("lumetta-cli.log"));
        // Exactly one newline: the step name, the reason, "nothing was written" and the log's path
        // all share one line.
        EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
    }
    EXPECT_EQ(ReadFileText(Path("old.bmp")), "an existing result");
    EXPECT_FALSE(fs::exists(Path("new.bmp")));
    // The log lives in the program's own folder, beside the built executable, not in the test
    // folder.
    const std::string log = ReadFileText(fs::path(LUMETTA_CLI).parent_path() / "lumetta-cli.log");
    EXPECT_THAT(log, HasSubstr("\tException (CleaningThread): ResizePicture: "));
    // The step's name comes in the run's language.
    const TRun german = Run("enhance " + Path("in.bmp") + " " + Path("old.bmp") + AllOff() + absurd
                            + " --language Deutsch");
    EXPECT_EQ(german.ExitCode, 10);
    // With the German language the step is named differently, so the English quoted name must be
    // absent while the exit code stays 10.
    EXPECT_THAT(german.Errors, Not(HasSubstr("\"Resizing\"")));
    EXPECT_EQ(ReadFileText(Path("old.bmp")), "an existing result");
}

TEST_F(Cli, AFailedStepInABatchLeavesTheOriginalAndEarlierResultsAsTheyWere)
{
    // Two PNG inputs: p0 is enhanced in place, and p1 goes to a destination folder that already
    // holds an earlier p1.png.
    const std::vector<std::string> pictures = WritePictures(m_folder / "in", 2, ".png");
    const std::vector<std::uint8_t> original = ReadFileBytes(pictures[0]);
    fs::create_directories(m_folder / "out");
    std::ofstream(Path("out/p1.png")) << "an earlier result";
    const std::string absurd = " --set UseResizeWidth=1 --set ResizeWidth=2000000000";
    // With --overwrite and no --dest the original itself is the output.
    const TRun inPlace = Run("batch " + pictures[0] + " --overwrite" + AllOff() + absurd);
    // A batch with failures exits 11, unlike a single enhance run, which exits 10.
    EXPECT_EQ(inPlace.ExitCode, 11);
    EXPECT_THAT(inPlace.Errors, HasSubstr("1 of 1 pictures could not be enhanced"));
    EXPECT_EQ(ReadFileBytes(pictures[0]), original);
    const TRun toDest = Run("batch " + pictures[1] + " --overwrite --dest " + Path("out") + AllOff() + absurd);
    EXPECT_EQ(toDest.ExitCode, 11);
    EXPECT_EQ(ReadFileText(Path("out/p1.png")), "an earlier result");
    // The input folder must hold only the two originals, so the failed in-place write left no
    // temporary file beside them.
    EXPECT_EQ(Files(m_folder / "in"), (std::vector<std::string>{"p0.png", "p1.png"})) << "no temporary file left";
    EXPECT_EQ(Files(m_folder / "out"), (std::vector<std::string>{"p1.png"}));
}

TEST_F(Cli, EachKindOfFailureHasItsOwnExitCodeAndOneLine)
{
    std::ofstream(Path("old.bmp")) << "an existing result";
    const std::vector<std::uint8_t> good = ReadFileBytes(Path("in.bmp"));
    // The last ten bytes are cut off, so the BMP header promises more pixel data than the file
    // holds.
    WriteFileAtomically(Path("cut.bmp"), std::span<const std::uint8_t>(good.data(), good.size() - 10));
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    };
    // Each entry pairs a command line with the exit code and a fragment of the single error line.
    // Several use the dummy names a and b because the program rejects the options before it looks
    // at any file.
    const Case cases[] = {
        {"no arguments", "enhance", 2, "needs IN and OUT"},
        {"unknown option", "enhance a b --fast", 2, "unknown option \"--fast\""},
        {"unknown key", "enhance a b --set Sharpness=3", 2, "unknown setting \"Sharpness\""},
        {"key of the other group", "enhance a b --set MultiImage.ResizeWidth=3", 2, "unknown setting"},
        {"not a number", "enhance a b --set ResizeWidth=wide", 2, "not a whole number"},
        {"bad orientation", "enhance a b --orientation 300", 2, "--orientation"},
        {"missing settings file", "enhance a b --settings " + Path("none.ini"), 2, "cannot read the settings"},
        {"unreadable input", "enhance " + Path("none.bmp") + " " + Path("old.bmp"), 3, "none.bmp"},
        {"not a picture", "enhance " + Path("old.bmp") + " " + Path("out.bmp"), 3, "Unknown picture format"},
        {"damaged picture", "enhance " + Path("cut.bmp") + " " + Path("out.bmp"), 3, "Bitmap image is not valid"},
        {"bad quality", "enhance a b.jpg --quality 0", 2, "--quality"},
        {"bad quality setting", "enhance a b.jpg --set JPEGQuality=101", 2, "\"JPEGQuality\" must be from 1 to 100"},
        {"output folder missing", "enhance " + Path("in.bmp") + " " + Path("no/out.bmp"), 4, "does not exist"},
        {"unknown output format", "enhance " + Path("in.bmp") + " " + Path("out.xyz") + AllOff(), 4, "unknown picture format"},
        {"unknown command", "polish", 2, "unknown command"},
        {"info without a file", "info", 2, "needs a FILE"},
        {"info of a missing file", "info " + Path("none.jpg"), 3, "none.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun run = Run(c.arguments);
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_THAT(run.Errors, HasSubstr(c.message));
        // Every failure, whatever its kind, is reported on a single line.
        EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
    }
    // The unreadable-input case names old.bmp as OUT, so this also checks that a failed load did
    // not replace the output.
    EXPECT_EQ(ReadFileText(Path("old.bmp")), "an existing result");
}

TEST_F(Cli, AMissingEngineMeansADamagedInstallation)
{
    // The copy's class list names the engine the copy lacks; the user's store
    // names none.
    const fs::path program = CopyProgramFolder(m_folder / "program", "libpixelforge.so");
    fs::remove(m_registry);
    const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp"), program);
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_THAT(run.Errors, HasSubstr("installation is damaged"));
    // The message names the path where the copy expected its engine, inside the copied folder.
    EXPECT_THAT(run.Errors, HasSubstr((m_folder / "program" / "libpixelforge.so").string()));
    EXPECT_FALSE(fs::exists(Path("out.bmp")));
}

TEST_F(Cli, ACopiedProgramFolderUsesItsOwnEngineForEveryUser)
{
    // The copy keeps the engine library, so each case should succeed from the copy's own engine.
    const fs::path program = CopyProgramFolder(m_folder / "program");
    // An empty store, and a store naming an engine that is not there: the
    // copy's own engine serves both.
    for (const bool storeNamesAnother : {false, true}) {
        SCOPED_TRACE(storeNamesAnother ? "store names another folder" : "empty store");
        // Each case starts from a deleted store. The second case then writes a key that points at
        // a folder that does not exist.
        fs::remove(m_registry);
        if (storeNamesAnother) {
            TRegistry registry(THive::ClassesRoot);
            ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_ImageCleaner) + "\\InprocServer32", true));
            ASSERT_TRUE(registry.WriteString("", (m_folder / "elsewhere" / "libpixelforge.so").string()));
        }
        // The old result is removed first, so the byte comparison can only pass on this run's
        // output.
        fs::remove(Path("out.bmp"));
        const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + AllOff(), program);
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_EQ(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("in.bmp")));
    }
}

TEST_F(Cli, HelpDocumentsTheCommandAndItsExitCodes)
{
    const fs::path out = m_folder / "help.txt";
    // The run must exit with 0, and its help text is captured to a file.
    ASSERT_EQ(std::system((std::string(LUMETTA_CLI) + " enhance --help >" + out.string()).c_str()), 0);
    const std::string help = ReadFileText(out);
    // "10" checks that the exit-code list in the help mentions the failed-step code.
    for (const char* word : {"--settings", "--set", "--orientation", "--language", "Exit codes", "10"})
        EXPECT_THAT(help, HasSubstr(word));
    // The log it names is the one written (the build's program folder can be written).
    EXPECT_THAT(help, HasSubstr((fs::path(LUMETTA_CLI).parent_path() / "lumetta-cli.log").string()));
}

namespace {

// A small JPEG with the given EXIF orientation: a wide picture whose top-left
// quarter is red, so where that corner went shows the turn.
void WriteOrientedJpeg(const fs::path& file, int orientation)
{
    TBitmap picture(64, 32, pf24bit);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // The top-left 32 x 16 quarter is the corner; the rest of the 64 x 32 picture is the
            // second colour.
            const bool corner = x < 32 && y < 16;
            // Byte 2 of each pixel is the one read back as Red by Pixel below, and byte 1 fills
            // the rest. Byte 0 stays at whatever TBitmap started with.
            picture.ScanLine(y)[3 * x + 2] = corner ? 255 : 0;
            picture.ScanLine(y)[3 * x + 1] = corner ? 0 : 255;
        }
    TIOParams params;
    params.JpegQuality = 95;
    // SaveOrientation writes the EXIF orientation tag without turning the pixels, so the stored
    // pixels are the same for every code.
    params.SaveOrientation = orientation;
    SavePicture(file, picture, params);
}

} // namespace

TEST_F(Cli, AutoRotationTurnsEveryOrientationUprightAndSavesOrientationOne)
{
    // The stored picture is 64 x 32 with its top-left quarter red; each case
    // is where a viewer shows that corner for the code (the tag's meaning).
    struct Case {
        int orientation;
        int width, height; // of the result
        int redX, redY;    // a point in the red corner of the result
    };
    // Codes 5 to 8 swap the sides, so the result is 32 x 64. The red point is checked together
    // with its left-right mirror, which catches a mirror mistaken for a turn.
    const Case cases[] = {
        {1, 64, 32, 8, 8},
        {2, 64, 32, 56, 8},  // mirrored: top right
        {3, 64, 32, 56, 24}, // upside down: bottom right
        {4, 64, 32, 8, 24},  // mirrored upside down: bottom left
        {5, 32, 64, 8, 16},  // transposed: top left, now tall
        {6, 32, 64, 24, 8},  // a quarter turn clockwise: top right
        {7, 32, 64, 24, 56}, // transversed: bottom right
        {8, 32, 64, 8, 56},  // counter-clockwise: bottom left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        // The same file name is rewritten for each code, and each run overwrites upright.png.
        WriteOrientedJpeg(m_folder / "oriented.jpg", c.orientation);
        const TRun run = Run("enhance " + Path("oriented.jpg") + " " + Path("upright.png") + AllOff()
                             + " --set UseAutoRotate=1");
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        TBitmap result;
        TIOParams params;
        LoadPicture(m_folder / "upright.png", result, params);
        EXPECT_EQ(result.Width(), c.width);
        EXPECT_EQ(result.Height(), c.height);
        EXPECT_GT(result.Pixel(c.redX, c.redY).Red, 200);
        // For code 1 this reads (55, 8): the same row, mirrored across, which must not be red.
        EXPECT_LT(result.Pixel(c.width - 1 - c.redX, c.redY).Red, 50) << "not mirrored";
        // The result's tag is reset to 1, so a viewer does not turn the already upright picture
        // again.
        EXPECT_EQ(params.Exif.Orientation, 1);
    }
    // Told the picture is upright, the engine leaves it as stored.
    WriteOrientedJpeg(m_folder / "oriented.jpg", 6);
    // --orientation 1 overrides the file's tag 6, so the picture keeps its stored 64-pixel width,
    // and the tag written is 1.
    ASSERT_EQ(Run("enhance " + Path("oriented.jpg") + " " + Path("asis.png") + AllOff()
                  + " --set UseAutoRotate=1 --orientation 1").ExitCode, 0);
    TBitmap asIs;
    TIOParams params;
    LoadPicture(m_folder / "asis.png", asIs, params);
    EXPECT_EQ(asIs.Width(), 64);
    EXPECT_EQ(params.Exif.Orientation, 1);
    // Without auto-rotation nothing is mirrored or turned and the tag stays.
    WriteOrientedJpeg(m_folder / "oriented.jpg", 5);
    ASSERT_EQ(Run("enhance " + Path("oriented.jpg") + " " + Path("asis.png") + AllOff()).ExitCode, 0);
    LoadPicture(m_folder / "asis.png", asIs, params);
    EXPECT_EQ(asIs.Width(), 64);
    EXPECT_GT(asIs.Pixel(8, 8).Red, 200);
    // Without auto-rotation the tag 5 is copied into the result unchanged, along with unturned
    // pixels.
    EXPECT_EQ(params.Exif.Orientation, 5);
}

namespace {

// The mean difference of two 24-bit pictures of one size, per channel value.
double MeanDifference(const TBitmap& a, const TBitmap& b)
{
    // Sums absolute byte differences over all 3 x width bytes of each row. It assumes b has a's
    // size, which the caller asserts first.
    double difference = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < 3 * a.Width(); ++x)
            difference += std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]);
    // Dividing by the channel count gives the mean per channel value, so a value under 5.0 means
    // small per-byte noise.
    return difference / (3.0 * a.Width() * a.Height());
}

} // namespace

TEST_F(Cli, EveryOrientationOfARealPhotoEndsAsTheUprightOne)
{
    const char* source = std::getenv("LUMETTA_SOURCE_DIR");
    const fs::path folder = fs::path(source ? source : "") / ".." / "shared" / "testdata" / "orientation";
    // The test is skipped rather than failed when the variable is unset or the picture folder is
    // absent.
    if (!source || !fs::is_directory(folder))
        GTEST_SKIP() << "no test pictures beside the source";
    // Enhances one orientation code twice: to a BMP for the pixels, and to a JPEG to read back the
    // written tag.
    auto enhance = [&](int code) {
        const fs::path out = m_folder / ("L" + std::to_string(code) + ".bmp");
        const TRun run = Run("enhance " + (folder / ("Landscape_" + std::to_string(code) + ".jpg")).string() + " "
                             + out.string() + AllOff() + " --set UseAutoRotate=on");
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        TBitmap picture;
        TIOParams params;
        LoadPicture(m_folder / ("L" + std::to_string(code) + ".bmp"), picture, params);
        // BMP carries no tag: ask a JPEG for it.
        const fs::path tagged = m_folder / "tagged.jpg";
        EXPECT_EQ(Run("enhance " + (folder / ("Landscape_" + std::to_string(code) + ".jpg")).string() + " "
                      + tagged.string() + AllOff() + " --set UseAutoRotate=on").ExitCode, 0);
        TBitmap ignored;
        TIOParams tag;
        LoadPicture(tagged, ignored, tag);
        EXPECT_EQ(tag.Exif.Orientation, 1);
        return picture;
    };
    // Code 1's result is the reference, and its left-right mirror is the wrong answer that each
    // code must stay far from.
    const TBitmap upright = enhance(1);
    TBitmap mirrored = upright;
    mirrored.MirrorLeftRight();
    // Code 0 is included too, so a file whose code is 0 must also end the same as the upright one.
    for (int code = 0; code <= 8; ++code) {
        SCOPED_TRACE(code);
        const TBitmap picture = enhance(code);
        ASSERT_EQ(picture.Width(), upright.Width());
        ASSERT_EQ(picture.Height(), upright.Height());
        // Each file was compressed on its own (the turned ones across their
        // chroma blocks): the same picture differs by JPEG noise only, a
        // mirrored one by several times more.
        EXPECT_LT(MeanDifference(picture, upright), 5.0);
        // The wrong answer must differ at least five times more than the reference does, so noise
        // alone cannot pass for a correct turn.
        EXPECT_LT(5 * MeanDifference(picture, upright), MeanDifference(picture, mirrored));
    }
}

TEST_F(Cli, TheCameraDataAndTheFileNameReachTheResult)
{
    const fs::path camera = fs::path(std::getenv("LUMETTA_SOURCE_DIR")) / "platform/imaging/tests/data/Canon_40D.jpg";
    // The caption template is expanded from the camera data and the file name. The log line below
    // shows the result and drops the name's extension.
    const TRun run = Run("enhance " + camera.string() + " " + Path("result.jpg") + AllOff()
                         + " --set AddCaption=1 --set \"Caption={C} {f}\" --quality 90");
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    TBitmap picture;
    TIOParams params;
    LoadPicture(m_folder / "result.jpg", picture, params);
    EXPECT_EQ(params.Exif.Make, "Canon");
    EXPECT_EQ(params.Exif.Model, "Canon EOS 40D");
    EXPECT_EQ(params.Exif.DateTime, "2008:07:31 10:38:11");
    // EXPECT_DOUBLE_EQ compares within a few units in the last place, so a rational exposure of
    // 1/160 read back as a double still matches.
    EXPECT_DOUBLE_EQ(params.Exif.ExposureTime, 1.0 / 160);
    const std::string log = ReadFileText(fs::path(LUMETTA_CLI).parent_path() / "lumetta-cli.log");
    EXPECT_THAT(log, HasSubstr("\r\nCaption=\xC2\xA9 Canon_40D\r\n"));

    const fs::path out = m_folder / "info.txt";
    // info must find the camera model in the result, which shows that enhance copied the EXIF
    // block into the output JPEG.
    ASSERT_EQ(std::system((std::string(LUMETTA_CLI) + " info " + Path("result.jpg") + " >" + out.string()).c_str()), 0);
    EXPECT_THAT(ReadFileText(out), HasSubstr("Camera Model: Canon EOS 40D\n"));
}

// ---------------------------------------------------------------- batch


TEST_F(Cli, BatchResultsAreTheSameBytesWhateverTheNumberOfJobs)
{
    // Six 120 x 90 JPEGs with default settings. The first run names each file, and later runs name
    // the folder instead.
    const std::vector<std::string> pictures = WritePictures(m_folder / "in", 6, ".jpg", 120, 90);
    fs::create_directories(m_folder / "one");
    fs::create_directories(m_folder / "two");
    // Run 1 writes JPEGs to one/ with a single job. Run 3 later adds TIFFs to one/ with three
    // jobs, and they are compared with run 2's TIFFs in two/.
    ASSERT_EQ(Run("batch" + Joined(pictures) + " --dest " + Path("one") + " --jobs 1").ExitCode, 0);
    const TRun run = Run("batch " + Path("in") + " --dest " + Path("two") + " --jobs 2 --format tiff");
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    ASSERT_EQ(Run("batch " + Path("in") + " --dest " + Path("one") + " --jobs 3 --format tiff").ExitCode, 0);
    for (int n = 0; n < 6; ++n) {
        const std::string name = "p" + std::to_string(n);
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(m_folder / "one" / (name + ".jpg")));
        // The TIFFs made with two and with three jobs must match byte for byte, so the output does
        // not depend on how the work is spread over threads.
        EXPECT_EQ(ReadFileBytes(m_folder / "one" / (name + ".tif")), ReadFileBytes(m_folder / "two" / (name + ".tif")));
        TBitmap result;
        TIOParams params;
        LoadPicture(m_folder / "two" / (name + ".tif"), result, params);
        // The same 44 extra pixels appear where a 9-pixel picture is framed in the option tests.
        EXPECT_EQ(result.Width(), 800 + 44) << "resized into the box and framed";
    }
}

TEST_F(Cli, BatchNamesFollowThePrefixAndSuffixRules)
{
    const fs::path folder = m_folder / "names";
    // WritePictures always names its output p0, so each file is renamed to a, giving a.jpg and
    // a.tif in one folder.
    WritePictures(folder, 1, ".jpg");
    fs::rename(folder / "p0.jpg", folder / "a.jpg");
    WritePictures(folder, 1, ".tif");
    fs::rename(folder / "p0.tif", folder / "a.tif");
    // Both want a.jpg, which exists: the first becomes LM-a.jpg, the second LM-LM-a.jpg.
    const TRun run = Run("batch " + (folder / "a.jpg").string() + " " + (folder / "a.tif").string()
                         + " --format jpeg --jobs 2" + AllOff());
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_TRUE(fs::exists(folder / "LM-a.jpg"));
    EXPECT_TRUE(fs::exists(folder / "LM-LM-a.jpg"));

    // With --suffix the mark goes after the name and before the extension, so a.tif becomes
    // a-LM.tif.
    EXPECT_EQ(Run("batch " + (folder / "a.tif").string() + " --suffix -LM" + AllOff()).ExitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "a-LM.tif"));
    // A prefix of a single space is written as an underscore, so the result is _a.tif.
    EXPECT_EQ(Run("batch " + (folder / "a.tif").string() + " --prefix ' '" + AllOff()).ExitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "_a.tif"));
}

TEST_F(Cli, ABatchGoesOnPastBadPicturesAndListsThem)
{
    std::vector<std::string> pictures = WritePictures(m_folder / "in", 2, ".png");
    std::ofstream(Path("in/broken.jpg")) << "not a picture";
    // The broken file goes between the two good ones, so the batch must carry on past it to reach
    // p1.
    pictures.insert(pictures.begin() + 1, Path("in/broken.jpg"));
    fs::create_directories(m_folder / "out");
    const TRun run = Run("batch" + Joined(pictures) + " --dest " + Path("out"));
    EXPECT_EQ(run.ExitCode, 11);
    EXPECT_THAT(run.Errors, HasSubstr("broken.jpg: Cannot load"));
    EXPECT_THAT(run.Errors, HasSubstr("1 of 3 pictures could not be enhanced"));
    EXPECT_TRUE(fs::exists(m_folder / "out/p0.png"));
    EXPECT_TRUE(fs::exists(m_folder / "out/p1.png"));
    const std::string log = ReadFileText(fs::path(LUMETTA_CLI).parent_path() / "lumetta-cli.log");
    // Each picture is logged before it is processed, and a load failure gets its own line naming
    // the file. Lines end in CR LF.
    EXPECT_THAT(log, HasSubstr("\tInfo: Processing file " + Path("in/broken.jpg") + "\r\n"));
    EXPECT_THAT(log, HasSubstr("\tInvalid file format(MultiProcessor): " + Path("in/broken.jpg") + "\r\n"));

    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    };
    // Each entry is a command with its exit code and message. A missing picture is a usage error
    // (2), and a missing destination is an output error (4).
    const Case cases[] = {
        {"batch", 2, "batch needs pictures"},
        {"batch " + Path("nothing.jpg"), 2, "does not exist"},
        {"batch " + pictures[0] + " --prefix a --suffix b", 2, "cannot both"},
        {"batch " + pictures[0] + " --jobs 0", 2, "--jobs"},
        {"batch " + pictures[0] + " --format gif", 2, "--format"},
        {"batch " + pictures[0] + " --dest " + Path("missing"), 4, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const TRun failed = Run(c.arguments);
        EXPECT_EQ(failed.ExitCode, c.exitCode);
        EXPECT_THAT(failed.Errors, HasSubstr(c.message));
    }
    // A program folder whose class list names an engine it lacks.
    fs::remove(m_registry);
    // The copied folder lacks the engine and the store is gone, so batch too ends with the
    // damaged-installation code 5.
    EXPECT_EQ(Run("batch " + pictures[0], CopyProgramFolder(m_folder / "program", "libpixelforge.so")).ExitCode, 5);
}

TEST_F(Cli, CtrlCStopsABatchAfterThePicturesInProgress)
{
    // Forty 640 x 480 pictures with noise removal on make the batch slow enough to be interrupted
    // partway.
    const std::vector<std::string> pictures = WritePictures(m_folder / "in", 40, ".bmp", 640, 480);
    fs::create_directories(m_folder / "out");
    const std::string command = std::string(LUMETTA_CLI) + " batch" + Joined(pictures) + " --dest " + Path("out")
                                + " --set NoiseLevel=5 2>" + Path("stderr.txt");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // exec makes the shell replace itself with the program, so the child's pid is the
        // program's and SIGINT reaches it directly, not a shell.
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        // _exit ends the child without running the test process's exit handlers. 127 is reached
        // only if execl failed.
        _exit(127);
    }
    // Wait for the first result, then ask the batch to stop.
    for (int i = 0; i < 3000 && !fs::exists(m_folder / "out/p0.bmp"); ++i)
        usleep(5000);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 plus SIGINT's number 2, the shell convention for a run ended by Ctrl-C.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_THAT(ReadFileText(Path("stderr.txt")), HasSubstr("stopped:"));
    int written = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder / "out")) {
        TBitmap result;
        TIOParams params;
        // Every file in out must load whole, so a picture in progress is either finished or never
        // appears.
        EXPECT_NO_THROW(LoadPicture(entry.path(), result, params)) << "every result is whole";
        ++written;
    }
    EXPECT_GE(written, 1);
    // At least one and fewer than all forty shows the stop came partway through the batch.
    EXPECT_LT(written, 40);
}

TEST_F(Cli, AnAbsurdSizeEndsTheRunCleanlyInsteadOfAllocating)
{
    // The width is a valid number but far too large for a real picture, so the resize step must
    // fail instead of allocating that much memory.
    const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + AllOff()
                         + " --set UseResizeWidth=1 --set ResizeWidth=2000000000");
    EXPECT_EQ(run.ExitCode, 10);
    EXPECT_THAT(run.Errors, HasSubstr("\"Resizing\""));
    const std::string log = ReadFileText(fs::path(LUMETTA_CLI).parent_path() / "lumetta-cli.log");
    EXPECT_THAT(log, HasSubstr("\tException (CleaningThread): ResizePicture: "));
    EXPECT_FALSE(fs::exists(Path("out.bmp")));
}

// ---------------------------------------------------------------- the conventions of the options

TEST_F(Cli, ValuesTheEngineWouldRefuseAreUsageErrorsNamingTheKey)
{
    // The file sets a vignette level outside 1 to 5. It is only checked once --set ApplyVignette=1
    // turns that step on.
    std::ofstream(Path("strong.ini")) << "[SingleImage]\r\nVignetteLevel=9\r\n";
    struct Case {
        std::string settings;
        const char* message;
    };
    // Each entry switches a step on with a value out of range. The check must name the key and its
    // allowed range before any picture is read.
    const Case cases[] = {
        {" --set UseLevelAdjustment=1 --set AdjustmentLevel=0", "\"AdjustmentLevel\" must be from 1 to 5"},
        {" --set RemoveNoise=1 --set NoiseLevel=6", "\"NoiseLevel\" must be from 1 to 5"},
        {" --set RevealShadows=1 --set SingleImage.ShadowsLevel=0", "\"ShadowsLevel\" must be from 1 to 5"},
        {" --set BoostSaturation=1 --set SaturationLevel=-1", "\"SaturationLevel\""},
        {" --set ApplySharpen=1 --set SharpenLevel=99", "\"SharpenLevel\""},
        {" --set UseResizeWidth=1 --set ResizeWidth=0", "\"ResizeWidth\" must be at least 1"},
        {" --set UseResizeHeight=1 --set ResizeHeight=-1", "\"ResizeHeight\" must be at least 1"},
        {" --set AddFrame=1 --set FrameWidth=-1", "\"FrameWidth\" must be at least 0"},
        {" --set AddFrame=1 --set FrameHeight=-2", "\"FrameHeight\""},
        {" --set AddFrame=1 --set OuterBorderWidth=-1", "\"OuterBorderWidth\""},
        {" --set AddFrame=1 --set InnerBorderWidth=-3", "\"InnerBorderWidth\""},
        {" --settings " + Path("strong.ini") + " --set ApplyVignette=1", "\"VignetteLevel\" must be from 1 to 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The same settings are tried with enhance and with batch, so both commands check values
        // alike.
        for (const std::string& command : {"enhance " + Path("in.bmp") + " " + Path("out.bmp"), "batch " + Path("in.bmp")}) {
            const TRun run = Run(command + AllOff() + c.settings);
            EXPECT_EQ(run.ExitCode, 2);
            EXPECT_THAT(run.Errors, HasSubstr(c.message));
            EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
        }
        // After each case the folder must hold only what was there, plus the settings file and
        // stderr.txt. No output and no temporary file may be written.
        EXPECT_EQ(Files(m_folder), (std::vector<std::string>{"in.bmp", "registry.reg", "registry.reg.lock", "stderr.txt",
                                                              "strong.ini"}));
    }
    // A step that is off does not look at its values.
    const TRun off = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + AllOff()
                         + " --set NoiseLevel=9 --set ResizeWidth=-4 --set FrameWidth=-1");
    EXPECT_EQ(off.ExitCode, 0) << off.Errors;
}

TEST_F(Cli, OptionsReadTheSameWithAnEqualsSignAndSwitchesTakeWords)
{
    const std::vector<std::uint8_t> original = ReadFileBytes(Path("in.bmp"));
    // Every option here is given as --name=value. With auto-rotation off, --orientation 6 changes
    // nothing, so the output must equal the input.
    const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + AllOff()
                         + " --set=UseAutoRotate=off --quality=90 --language=English --orientation=6");
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(ReadFileBytes(Path("out.bmp")), original);

    struct Case {
        const char* word;
        bool framed;
    };
    // Words are matched without regard to case: Yes and ON are read as on.
    const Case cases[] = {{"1", true},   {"true", true}, {"Yes", true}, {"ON", true},
                          {"0", false},  {"false", false}, {"no", false}, {"off", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(Run("enhance " + Path("in.bmp") + " " + Path("framed.bmp") + AllOff() + " --set AddFrame=" + c.word)
                      .ExitCode,
                  0);
        TBitmap framed;
        framed.LoadFromFile(Path("framed.bmp"));
        // A frame widens the 9-pixel picture by 44, so the width shows whether the word was read
        // as on or off.
        EXPECT_EQ(framed.Width(), c.framed ? 9 + 44 : 9);
    }
    const TRun maybe = Run("enhance a b --set AddFrame=maybe");
    EXPECT_EQ(maybe.ExitCode, 2);
    EXPECT_THAT(maybe.Errors, HasSubstr("\"AddFrame\" is not a switch (1/0, true/false, yes/no, on/off): \"maybe\""));
}

TEST_F(Cli, EnhanceArgumentsThatDoNotFitAreRefusedBeforeAnyWork)
{
    fs::create_directories(m_folder / "sub");
    // The link points at in.bmp, so writing through it counts as writing IN.
    fs::create_symlink(m_folder / "in.bmp", m_folder / "link.bmp");
    const std::vector<std::uint8_t> original = ReadFileBytes(Path("in.bmp"));
    struct Case {
        const char* name;
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"orientation above 8", "--orientation 9", "--orientation needs a number from 0 to 8, not \"9\""},
        {"orientation below 0", "--orientation=-1", "--orientation needs a number from 0 to 8"},
        {"a switch given a value", "--overwrite=yes", "--overwrite takes no value"},
        {"a value missing", "--quality", "--quality needs a number from 1 to 100, not \"--set\""},
        {"unknown language", "--language Klingon", "unknown language \"Klingon\" (installed: English, Deutsch)"},
        {"OUT is IN", Path("in.bmp") + " " + Path("in.bmp"), "is IN itself; give --overwrite"},
        {"OUT is IN by another path", Path("in.bmp") + " " + Path("sub/../in.bmp"), "is IN itself"},
        {"OUT is IN through a link", Path("in.bmp") + " " + Path("link.bmp"), "is IN itself"},
        {"a format for a file", Path("in.bmp") + " " + Path("out.png") + " --format png", "--format is for OUT - only"},
        {"an unknown format", Path("in.bmp") + " - --format gif", "--format is jpeg, tiff, png or bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases whose arguments already name files in the test folder get no default IN and OUT.
        // The others get in.bmp and out.bmp first.
        const std::string files = c.arguments.find(m_folder.string()) == std::string::npos
                                      ? Path("in.bmp") + " " + Path("out.bmp") + " "
                                      : std::string();
        // AddFrame=1 is added so that any run that slipped through would change the picture and be
        // caught.
        const TRun run = Run("enhance " + files + c.arguments + AllOff() + " --set AddFrame=1");
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_THAT(run.Errors, HasSubstr(c.message));
        EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
        EXPECT_FALSE(fs::exists(Path("out.bmp")));
        EXPECT_EQ(ReadFileBytes(Path("in.bmp")), original);
    }
    // Asked for, OUT may be IN.
    ASSERT_EQ(Run("enhance " + Path("in.bmp") + " " + Path("link.bmp") + " --overwrite" + AllOff() + " --set AddFrame=1")
                  .ExitCode,
              0);
    TBitmap framed;
    framed.LoadFromFile(Path("in.bmp"));
    EXPECT_EQ(framed.Width(), 9 + 44);
    EXPECT_TRUE(fs::is_symlink(m_folder / "link.bmp"));
}

TEST_F(Cli, ADashReadsStandardInputAndWritesStandardOutput)
{
    const std::vector<std::uint8_t> original = ReadFileBytes(Path("in.bmp"));
    struct Case {
        const char* name;
        std::string arguments;
        std::string input;
        const char* output; // a file, or "" for standard output
    };
    // Input is a file or standard input, and output is a file or standard output. The output
    // format comes from IN unless --format asks for another.
    const Case cases[] = {
        {"in from standard input", "- " + Path("out.bmp"), Path("in.bmp"), "out.bmp"},
        {"out to standard output in IN's format", Path("in.bmp") + " -", "/dev/null", ""},
        {"both, the format asked for", "- - --format png", Path("in.bmp"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun run = RunWithStreams("enhance " + c.arguments + AllOff(), c.input, Path("stdout.bin"));
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        // An empty output name means the result went to standard output, which was redirected to
        // stdout.bin.
        const fs::path result = *c.output ? m_folder / c.output : m_folder / "stdout.bin";
        TBitmap picture;
        TIOParams params;
        LoadPicture(result, picture, params);
        // Only the third case has "png" in its arguments. The other two must keep in.bmp's BMP
        // format.
        EXPECT_EQ(params.FileType, c.arguments.find("png") != std::string::npos ? "PNG" : "BMP");
        TBitmap expected;
        expected.LoadFromFile(Path("in.bmp"));
        // Pixels are compared through their BMP encoding, because a PNG result cannot match
        // in.bmp's bytes.
        EXPECT_EQ(picture.SaveToBmp(), expected.SaveToBmp());
    }
    std::ofstream(Path("empty")) << "";
    // An empty standard input is an input error (3), and the message names standard input instead
    // of a path.
    const TRun empty = RunWithStreams("enhance - " + Path("out.bmp"), Path("empty"), "/dev/null");
    EXPECT_EQ(empty.ExitCode, 3);
    EXPECT_THAT(empty.Errors, HasSubstr("standard input: "));
}

TEST_F(Cli, ASettingsFileThatDoesNotReadGetsAWarningPerLineAndTheRunGoesOn)
{
    struct Case {
        const char* name;
        std::string content;
        const char* warning;
    };
    // Each content fails in its own way. The warning names the file and, where it applies, the
    // line. The run then goes on with the other settings.
    const Case cases[] = {
        {"binary bytes", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10), "is not a settings file (it holds binary bytes)"},
        {"no group", "ResizeWidth=100\n", "is not a settings file (it has no group"},
        {"unknown key", "[SingleImage]\nSharpness=3\n", "line 2: unknown setting \"Sharpness\""},
        {"value that does not read", "[SingleImage]\r\nAddFrame=1\r\nResizeWidth=wide\r\n",
         "line 3: the value of \"ResizeWidth\" does not read: \"wide\""},
        {"unknown group", "; saved by hand\n[Extras]\nX=1\n", "line 2: unknown group [Extras]"},
        {"no KEY=VALUE", "[MultiImage]\njunk\n", "line 2: \"junk\" is no KEY=VALUE line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Binary mode keeps the embedded NUL bytes and CR LF pairs exactly as written.
        std::ofstream(Path("odd.ini"), std::ios::binary) << c.content;
        const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + " --settings " + Path("odd.ini")
                             + AllOff());
        EXPECT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_THAT(run.Errors, HasSubstr("lumetta-cli: warning: \"" + Path("odd.ini") + "\""));
        EXPECT_THAT(run.Errors, HasSubstr(c.warning));
        EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
        // AllOff comes after --settings, so its switches win, and the output is still a byte copy
        // of the input.
        EXPECT_EQ(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("in.bmp")));
    }
    // A well-formed file with all three groups is read without a single warning.
    std::ofstream(Path("good.ini")) << "[General]\nVersion=x\n[SingleImage]\nResizeWidth=100\n[MultiImage]\nJPEGQuality=90\n";
    const TRun good = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + " --settings " + Path("good.ini") + AllOff());
    EXPECT_EQ(good.ExitCode, 0);
    EXPECT_EQ(good.Errors, "");
}

TEST_F(Cli, VersionNamesTheProgramAndTheEngineLibraryItLoaded)
{
    const TRun run = RunWithStreams("--version", "/dev/null", Path("version.txt"));
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    const std::string text = ReadFileText(Path("version.txt"));
    const std::size_t lineEnd = text.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    // "lumetta-cli " is 12 characters, so this takes the rest of the first line, up to the
    // newline, as the version.
    const std::string version = text.substr(std::string("lumetta-cli ").size(), lineEnd - 12);
    EXPECT_THAT(text, testing::StartsWith("lumetta-cli "));
    EXPECT_THAT(version, testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
    // The second line names the engine library by its canonical path, followed by the same version
    // number as the program.
    EXPECT_EQ(text.substr(lineEnd + 1),
              "engine " + fs::canonical(PIXELFORGE_PATH).string() + " " + version + "\n");

    // A copied program folder names its own engine.
    const fs::path copy = CopyProgramFolder(m_folder / "program");
    ASSERT_EQ(RunWithStreams("--version", "/dev/null", Path("version.txt"), copy).ExitCode, 0);
    EXPECT_EQ(ReadFileText(Path("version.txt")), "lumetta-cli " + version + "\nengine "
                                                     + fs::canonical(m_folder / "program" / "libpixelforge.so").string()
                                                     + " " + version + "\n");

    fs::remove(m_registry);
    // Without the engine and without a store, even --version reports the damaged installation with
    // exit 5.
    const TRun missing = Run("--version", CopyProgramFolder(m_folder / "damaged", "libpixelforge.so"));
    EXPECT_EQ(missing.ExitCode, 5);
    EXPECT_THAT(missing.Errors, HasSubstr("installation is damaged"));
}

// ---------------------------------------------------------------- batch: destinations and folders

namespace {

// The compression tag (259) of the first picture of a TIFF file.
int TiffCompression(const fs::path& file)
{
    // Offset 4 holds the first directory's offset. A directory is a 16-bit entry count followed by
    // 12-byte entries, and a SHORT value sits in the first half of the entry's value field, 8
    // bytes in.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    // "II" marks little-endian byte order. Any other first byte is read as big-endian. at() throws
    // on a file too short, so a truncated file fails loudly.
    const bool little = bytes.at(0) == 'I';
    auto u16 = [&](std::size_t at) {
        return little ? bytes.at(at) | (bytes.at(at + 1) << 8) : (bytes.at(at) << 8) | bytes.at(at + 1);
    };
    auto u32 = [&](std::size_t at) {
        return little ? std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16)
                      : (std::uint32_t(u16(at)) << 16) | std::uint32_t(u16(at + 2));
    };
    const std::size_t ifd = u32(4);
    for (int i = 0; i < u16(ifd); ++i) {
        const std::size_t entry = ifd + 2 + 12 * std::size_t(i);
        if (u16(entry) == 259)
            return u16(entry + 8);
    }
    // When tag 259 is absent, the TIFF default compression 1 applies.
    return 1;
}

} // namespace

TEST_F(Cli, BatchFindsItsDestinationAndPicturesBeforeAnyWork)
{
    WritePictures(m_folder / "in", 2, ".png");
    WritePictures(m_folder / "in" / "a", 1, ".bmp");
    WritePictures(m_folder / "in" / "b" / "c", 1, ".jpg");
    fs::create_directories(m_folder / "empty" / "sub");
    fs::create_directories(m_folder / "out");
    fs::create_directories(m_folder / "locked");
    // Read and execute without write, so the program can list the folder but not create files in
    // it.
    fs::permissions(m_folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    };
    // Every case must fail before any picture is processed. Prefixes and suffixes that could put a
    // result outside the destination folder are refused as usage errors.
    std::vector<Case> cases = {
        {"destination is a file", Path("in") + " --dest " + Path("in/p0.png"), 4, "is a file, not a folder"},
        {"destination missing", Path("in") + " --dest " + Path("none"), 4, "does not exist"},
        {"no pictures", Path("empty"), 3, "no pictures found"},
        {"prefix climbing up", Path("in/p0.png") + " --prefix ../../", 2, "--prefix must not hold a path separator"},
        {"prefix into a folder", Path("in/p0.png") + " --prefix=a/b", 2, "--prefix must not hold"},
        {"prefix with a backslash", Path("in/p0.png") + " --prefix 'a\\b'", 2, "--prefix must not hold"},
        {"suffix of dots", Path("in/p0.png") + " --suffix ..", 2, "--suffix must not hold"},
        {"prefix with a tab", Path("in/p0.png") + " --prefix \"$(printf 'a\\tb')\"", 2, "control character"},
        {"picture from standard input", "-", 2, "batch reads no picture from standard input"},
    };
    // Permissions do not hold the superuser back.
    if (geteuid() != 0)
        cases.push_back({"destination not writable", Path("in") + " --dest " + Path("locked"), 4, "is not writable"});
    const std::vector<std::string> before = Files(m_folder / "in");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun run = Run("batch " + c.arguments + AllOff());
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_THAT(run.Errors, HasSubstr(c.message));
        EXPECT_EQ(Files(m_folder / "in"), before);
        EXPECT_TRUE(Files(m_folder / "out").empty());
        // in.bmp, registry.reg, its lock, stderr.txt and the folders in, empty, out and locked
        // make eight. Any ninth entry would be a stray result.
        EXPECT_EQ(Files(m_folder).size(), 8u) << "nothing written beside the folders";
    }

    // Sub-folders are counted when skipped and walked with --recursive.
    const TRun flat = Run("batch " + Path("in") + " --dest " + Path("out") + " --format tiff" + AllOff());
    EXPECT_EQ(flat.ExitCode, 0) << flat.Errors;
    EXPECT_EQ(flat.Errors, "lumetta-cli: warning: 2 sub-folders were skipped (--recursive takes their pictures too)\n");
    EXPECT_EQ(Files(m_folder / "out"), (std::vector<std::string>{"p0.tif", "p1.tif"}));
    // TIFF compression code 8 is Deflate.
    EXPECT_EQ(TiffCompression(m_folder / "out" / "p0.tif"), 8) << "Deflate";
    fs::remove_all(m_folder / "out");
    fs::create_directories(m_folder / "out");
    const TRun deep = Run("batch " + Path("in") + " --recursive --dest=" + Path("out") + AllOff());
    EXPECT_EQ(deep.ExitCode, 0) << deep.Errors;
    EXPECT_EQ(deep.Errors, "");
    // With --recursive the pictures from in/a and in/b/c land flat in out beside the top-level
    // ones. Each keeps its own format, since no --format is given.
    EXPECT_EQ(Files(m_folder / "out"), (std::vector<std::string>{"p0.bmp", "p0.jpg", "p0.png", "p1.png"}));
    // Write permission is given back before TearDown removes the test folder.
    fs::permissions(m_folder / "locked", fs::perms::owner_all);
}

namespace {

fs::path ImagingTestData()
{
    return fs::path(std::getenv("LUMETTA_SOURCE_DIR")) / "platform" / "imaging" / "tests" / "data";
}

// Canon_40D.jpg (SOI, JFIF, EXIF, ICC, ...) with its colour profile moved in
// front of the EXIF block and stating 2 GB (the size at 2 + 18 + 4 + 14).
std::vector<std::uint8_t> ProfileBeforeExif(const std::vector<std::uint8_t>& canon)
{
    // Keeps the start of the file up to offset 20: 2 bytes of start marker and the 18-byte JFIF
    // segment. The EXIF segment begins there.
    std::vector<std::uint8_t> moved(canon.begin(), canon.begin() + 2 + 18);
    const std::size_t app1 = moved.size();
    // A JPEG segment's 16-bit big-endian length counts itself but not its 2-byte marker. The next
    // segment therefore starts 2 + length bytes on.
    const std::size_t app2 = app1 + 2 + (std::size_t(canon[app1 + 2]) << 8 | canon[app1 + 3]);
    const std::size_t end = app2 + 2 + (std::size_t(canon[app2 + 2]) << 8 | canon[app2 + 3]);
    // The profile segment is appended first, then the EXIF segment, then the rest of the file
    // unchanged, so only these two blocks swap places.
    moved.insert(moved.end(), canon.begin() + std::ptrdiff_t(app2), canon.begin() + std::ptrdiff_t(end));
    moved.insert(moved.end(), canon.begin() + std::ptrdiff_t(app1), canon.begin() + std::ptrdiff_t(app2));
    moved.insert(moved.end(), canon.begin() + std::ptrdiff_t(end), canon.end());
    // 2 + 18 is where the moved profile segment now begins. 4 skips its marker and length, and 14
    // skips the bytes in front of the profile data, which reaches its size field.
    const std::size_t size = 2 + 18 + 4 + 14;
    // The size is written big-endian as 0x7FFFFFFF, the largest positive 32-bit value, far beyond
    // the few bytes the segment holds.
    moved[size] = 0x7F;
    moved[size + 1] = moved[size + 2] = moved[size + 3] = 0xFF;
    return moved;
}

} // namespace

// info reads the camera data without the pixels: damaged picture data after
// whole camera data, or a damaged block among whole ones, costs only itself.
TEST_F(Cli, InfoReadsTheCameraDataWithoutThePixels)
{
    const fs::path data = ImagingTestData();
    const std::vector<std::uint8_t> canon = ReadFileBytes(data / "Canon_40D.jpg");
    // The scan cut off halfway.
    WriteFileAtomically(Path("cut.jpg"), std::span<const std::uint8_t>(canon.data(), canon.size() / 2 + 2000));
    WriteFileAtomically(Path("icc-first.jpg"), ProfileBeforeExif(canon));
    // Only the first 60 bytes of the BMP remain: too few for the picture. A BMP also carries no
    // camera data.
    WriteFileAtomically(Path("cut.bmp"), std::span<const std::uint8_t>(ReadFileBytes(Path("in.bmp")).data(), 60));

    struct Case {
        const char* name;
        std::string file;
        int exitCode;
        const char* printed; // on standard output
        std::string errors;  // on standard error
    };
    const Case cases[] = {
        {"whole picture", (data / "Canon_40D.jpg").string(), 0, "Camera Model: Canon EOS 40D", ""},
        {"JPEG cut off in its scan", Path("cut.jpg"), 0, "Camera Model: Canon EOS 40D",
         "the picture itself cannot be loaded: Cannot load"},
        {"RAW without its picture data", (data / "Nikon.nef").string(), 0, "Camera Model: NIKON D70",
         "RAW picture data is missing or cut off"},
        {"damaged profile before the EXIF block", Path("icc-first.jpg"), 0, "Camera Model: Canon EOS 40D",
         "warning: \"" + Path("icc-first.jpg") + "\": The colour profile (ICC) is damaged"},
        {"no camera data and no picture", Path("cut.bmp"), 3, "", "the picture itself cannot be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = m_folder / "stdout.txt";
        const fs::path errors = m_folder / "stderr.txt";
        // Standard output and standard error go to separate files, because info prints its result
        // on one and warnings on the other.
        const int status = std::system(
            (std::string(LUMETTA_CLI) + " info " + c.file + " >" + output.string() + " 2>" + errors.string()).c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode);
        EXPECT_THAT(ReadFileText(output), HasSubstr(c.printed));
        // Cases with no expected error text demand a completely empty standard error.
        if (!c.errors.empty())
            EXPECT_THAT(ReadFileText(errors), HasSubstr(c.errors));
        else
            EXPECT_EQ(ReadFileText(errors), "");
    }
}

// A damaged block is left out with a warning; the picture keeps the others.
TEST_F(Cli, EnhanceWarnsOfADamagedBlockAndKeepsTheOthers)
{
    WriteFileAtomically(Path("icc-first.jpg"), ProfileBeforeExif(ReadFileBytes(ImagingTestData() / "Canon_40D.jpg")));
    const TRun run = Run("enhance " + Path("icc-first.jpg") + " " + Path("out.jpg"));
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    // Standard error must hold exactly this one warning line, quoting the file's path.
    EXPECT_EQ(run.Errors, "lumetta-cli: warning: \"" + Path("icc-first.jpg")
                              + "\": The colour profile (ICC) is damaged and was left out.\n");
    TBitmap picture;
    TIOParams params;
    LoadPicture(Path("out.jpg"), picture, params);
    EXPECT_EQ(params.Exif.Model, "Canon EOS 40D");
    // The damaged profile is not written into the result, so loading out.jpg gives no warnings of
    // its own.
    EXPECT_THAT(params.Warnings, testing::IsEmpty());

    const TRun batch = Run("batch " + Path("icc-first.jpg") + " --dest " + Path("."));
    EXPECT_EQ(batch.ExitCode, 0) << batch.Errors;
    // The batch warning names the path without quotes, unlike the enhance warning above it.
    EXPECT_THAT(batch.Errors, HasSubstr("lumetta-cli: warning: " + Path("icc-first.jpg")
                                        + ": The colour profile (ICC) is damaged and was left out.\n"));
}

// ---------------------------------------------------------------- the album

TEST_F(Cli, BatchAlbumOptionsAreCheckedBeforeAnyWork)
{
    WritePictures(m_folder / "in", 1, ".png");
    fs::create_directories(m_folder / "out");
    struct Case {
        const char* name;
        std::string arguments;
        const char* message;
    };
    // An album from --album or from the CreateAlbum setting needs --dest, and --sort accepts only
    // name or date. All three are refused with exit 2 before any work.
    const Case cases[] = {
        {"album without a destination", Path("in") + " --album", "the album needs a destination folder"},
        {"album from the settings without one", Path("in") + " --set CreateAlbum=1", "needs a destination folder"},
        {"unknown order", Path("in") + " --album --dest " + Path("out") + " --sort size", "--sort is name or date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun run = Run("batch " + c.arguments + AllOff());
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_THAT(run.Errors, HasSubstr(c.message));
        EXPECT_TRUE(Files(m_folder / "out").empty());
    }
    const fs::path out = m_folder / "help.txt";
    ASSERT_EQ(std::system((std::string(LUMETTA_CLI) + " batch --help >" + out.string()).c_str()), 0);
    const std::string help = ReadFileText(out);
    for (const char* word : {"--album", "--style NAME", "--title", "--sort name|date", "--info", "12 every picture"})
        EXPECT_THAT(help, HasSubstr(word));
    // The installed styles are named on the --style line itself.
    EXPECT_THAT(help, HasSubstr("installed: Contact Sheet, Default, Journal\n"));
}

TEST_F(Cli, WithoutItsTemplatesTheAlbumFailsWithItsOwnExitCodeAndThePicturesStay)
{
    const std::vector<std::string> pictures = WritePictures(m_folder / "in", 2, ".png");
    fs::create_directories(m_folder / "out");
    // A program folder without Templates.
    const fs::path program = CopyProgramFolder(m_folder / "program");
    const TRun run = Run("batch" + Joined(pictures) + " --album --dest " + Path("out") + AllOff(), program);
    // The pictures are enhanced, and only the album step fails. Exit 12 sets this apart from a
    // batch with bad pictures (11).
    EXPECT_EQ(run.ExitCode, 12) << run.Errors;
    EXPECT_THAT(run.Errors, HasSubstr("The installation is corrupted. Please re-install Lumetta."));
    EXPECT_THAT(run.Errors, HasSubstr("the album was not made"));
    // --album implies JPEG results.
    EXPECT_EQ(Files(m_folder / "out"), (std::vector<std::string>{"p0.jpg", "p1.jpg"}));
}

TEST_F(Cli, BatchMakesTheAlbumInTheStyleAskedAndPrintsItsPage)
{
    const std::vector<std::string> pictures = WritePictures(m_folder / "in", 3, ".png", 64, 48);
    std::map<std::string, std::string> pages;
    // The same album is made with one job and with two. The pages are compared afterwards to show
    // that the number of jobs does not change them.
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const fs::path out = m_folder / (std::string("out") + jobs);
        fs::create_directories(out);
        const fs::path printed = m_folder / "stdout.txt";
        const TRun run = RunWithStreams("batch" + Joined(pictures) + " --album --dest " + out.string()
                                            + " --style 'Contact Sheet' --title 'Our trip' --sort date --info --jobs "
                                            + jobs + AllOff(),
                                        "/dev/null", printed.string());
        ASSERT_EQ(run.ExitCode, 0) << run.Errors;
        EXPECT_EQ(run.Errors, "");
        // With the album made, standard output holds only the path of its index page.
        EXPECT_EQ(ReadFileText(printed), (out / "index.html").string() + "\n");
        EXPECT_THAT(Files(out), testing::IsSupersetOf({"index.html", "p0.jpg", "p1.jpg", "p2.jpg"}));
        // Thumbs holds one JPEG per picture, named as the full-size result is.
        EXPECT_EQ(Files(out / "Thumbs"), (std::vector<std::string>{"p0.jpg", "p1.jpg", "p2.jpg"}));
        const std::string page = ReadFileText(out / "index.html");
        EXPECT_THAT(page, HasSubstr("Our trip"));
        pages[jobs] = page;
    }
    // Both pages must be identical text, so the picture order and contents do not depend on which
    // job finished first.
    EXPECT_EQ(pages["1"], pages["2"]);

    // An unknown style is named, and Default used.
    const fs::path out = m_folder / "out3";
    fs::create_directories(out);
    // An unknown style is not an error: the run still exits 0, warns, and makes the album in
    // Default.
    const TRun run = Run("batch" + Joined(pictures) + " --album --dest " + out.string() + " --style Nonesuch" + AllOff());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_THAT(run.Errors, HasSubstr("there is no album style \"Nonesuch\"; the album uses the style Default"));
    EXPECT_TRUE(fs::exists(out / "index.html"));
}
