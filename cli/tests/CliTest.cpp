#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FileUtils.h"
#include "ImageIO.h"
#include "Pixelforge_TLB.h"
#include "Registry.h"
#include "TBitmap.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

struct TRun {
    int ExitCode = -1;
    std::string Errors; // what went to standard error
};

class Cli : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("clitest-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_registry = m_folder / "registry.reg";
        ::setenv("LUMETTA_REGISTRY", m_registry.c_str(), 1);
        TRegistry registry(THive::ClassesRoot);
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_ImageCleaner) + "\\InprocServer32", true));
        ASSERT_TRUE(registry.WriteString("", PIXELFORGE_PATH));

        TBitmap picture(9, 7, pf24bit);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 27; ++x)
                picture.ScanLine(y)[x] = static_cast<std::uint8_t>(29 * x + 13 * y);
        picture.SaveToFile(m_folder / "in.bmp");
    }
    void TearDown() override
    {
        ::unsetenv("LUMETTA_REGISTRY");
        fs::remove_all(m_folder);
    }

    TRun Run(const std::string& arguments)
    {
        const fs::path errors = m_folder / "stderr.txt";
        const std::string command = std::string(LUMETTA_CLI) + " " + arguments + " </dev/null >/dev/null 2>" + errors.string();
        const int status = std::system(command.c_str());
        TRun run;
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Errors = ReadFileText(errors);
        return run;
    }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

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

TEST_F(Cli, WithEveryStepOffThePicturePassesThroughUnchanged)
{
    const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + AllOff());
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Errors, "");
    EXPECT_EQ(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("in.bmp")));
    // Only the two pictures and the registry: no temporary file left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder))
        ++files;
    EXPECT_EQ(files, 5) << "in, out, registry, its lock file and stderr.txt";
}

TEST_F(Cli, AFailingStepStillWritesThePictureAndNamesTheStepAndTheLog)
{
    const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp") + AllOff()
                         + " --set RevealShadows=1 --set SingleImage.ShadowsLevel=0 --language Deutsch");
    EXPECT_EQ(run.ExitCode, 10);
    EXPECT_THAT(run.Errors, HasSubstr("\"Schatten werden aufgehellt\""));
    EXPECT_THAT(run.Errors, HasSubstr("lumetta-cli.log"));
    EXPECT_EQ(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("in.bmp")));
    const std::string log = ReadFileText(fs::path(LUMETTA_CLI).parent_path() / "lumetta-cli.log");
    EXPECT_THAT(log, HasSubstr("\tException (CleaningThread): RevealShadows: "));
}

TEST_F(Cli, EachKindOfFailureHasItsOwnExitCodeAndOneLine)
{
    std::ofstream(Path("old.bmp")) << "an existing result";
    const std::vector<std::uint8_t> good = ReadFileBytes(Path("in.bmp"));
    WriteFileAtomically(Path("cut.bmp"), std::span<const std::uint8_t>(good.data(), good.size() - 10));
    struct Case {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    };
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
        {"bad quality setting", "enhance a b.jpg --set JPEGQuality=101", 2, "JPEG quality"},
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
        EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
    }
    EXPECT_EQ(ReadFileText(Path("old.bmp")), "an existing result");
}

TEST_F(Cli, AMissingEngineMeansADamagedInstallation)
{
    fs::remove(m_registry);
    const TRun run = Run("enhance " + Path("in.bmp") + " " + Path("out.bmp"));
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_THAT(run.Errors, HasSubstr("installation is damaged"));
    EXPECT_FALSE(fs::exists(Path("out.bmp")));
}

TEST_F(Cli, HelpDocumentsTheCommandAndItsExitCodes)
{
    const fs::path out = m_folder / "help.txt";
    ASSERT_EQ(std::system((std::string(LUMETTA_CLI) + " enhance --help >" + out.string()).c_str()), 0);
    const std::string help = ReadFileText(out);
    for (const char* word : {"--settings", "--set", "--orientation", "--language", "Exit codes", "10"})
        EXPECT_THAT(help, HasSubstr(word));
}

namespace {

// A small JPEG with the given EXIF orientation: a wide picture whose top-left
// quarter is red, so where that corner went shows the turn.
void WriteOrientedJpeg(const fs::path& file, int orientation)
{
    TBitmap picture(64, 32, pf24bit);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool corner = x < 32 && y < 16;
            picture.ScanLine(y)[3 * x + 2] = corner ? 255 : 0;
            picture.ScanLine(y)[3 * x + 1] = corner ? 0 : 255;
        }
    TIOParams params;
    params.JpegQuality = 95;
    params.SaveOrientation = orientation;
    SavePicture(file, picture, params);
}

} // namespace

TEST_F(Cli, AutoRotationTurnsThePictureUprightAndSavesOrientationOne)
{
    struct Case {
        int orientation;
        int width, height;     // of the result
        int redX, redY;        // a point in the red corner of the result
        int savedOrientation;
    };
    const Case cases[] = {
        {6, 32, 64, 24, 8, 1},   // a quarter turn clockwise: the corner goes to the top right
        {8, 32, 64, 8, 56, 1},   // counter-clockwise: bottom left
        {3, 64, 32, 56, 24, 1},  // upside down: bottom right
        {5, 64, 32, 8, 8, 5},    // mirrored codes are not turned and keep their tag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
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
        EXPECT_EQ(params.Exif.Orientation, c.savedOrientation);
    }
    // Told the picture is upright, the engine leaves it as stored.
    WriteOrientedJpeg(m_folder / "oriented.jpg", 6);
    ASSERT_EQ(Run("enhance " + Path("oriented.jpg") + " " + Path("asis.png") + AllOff()
                  + " --set UseAutoRotate=1 --orientation 1").ExitCode, 0);
    TBitmap asIs;
    TIOParams params;
    LoadPicture(m_folder / "asis.png", asIs, params);
    EXPECT_EQ(asIs.Width(), 64);
}

TEST_F(Cli, TheCameraDataAndTheFileNameReachTheResult)
{
    const fs::path camera = fs::path(std::getenv("LUMETTA_SOURCE_DIR")) / "platform/imaging/tests/data/Canon_40D.jpg";
    const TRun run = Run("enhance " + camera.string() + " " + Path("result.jpg") + AllOff()
                         + " --set AddCaption=1 --set \"Caption={C} {f}\" --quality 90");
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
    TBitmap picture;
    TIOParams params;
    LoadPicture(m_folder / "result.jpg", picture, params);
    EXPECT_EQ(params.Exif.Make, "Canon");
    EXPECT_EQ(params.Exif.Model, "Canon EOS 40D");
    EXPECT_EQ(params.Exif.DateTime, "2008:07:31 10:38:11");
    EXPECT_DOUBLE_EQ(params.Exif.ExposureTime, 1.0 / 160);
    const std::string log = ReadFileText(fs::path(LUMETTA_CLI).parent_path() / "lumetta-cli.log");
    EXPECT_THAT(log, HasSubstr("\r\nCaption=\xC2\xA9 Canon_40D\r\n"));

    const fs::path out = m_folder / "info.txt";
    ASSERT_EQ(std::system((std::string(LUMETTA_CLI) + " info " + Path("result.jpg") + " >" + out.string()).c_str()), 0);
    EXPECT_THAT(ReadFileText(out), HasSubstr("Camera Model: Canon EOS 40D\n"));
}
