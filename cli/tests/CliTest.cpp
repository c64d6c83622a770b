#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FileUtils.h"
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
        {"unreadable input", "enhance " + Path("none.bmp") + " " + Path("old.bmp"), 3, "cannot read"},
        {"damaged input", "enhance " + Path("old.bmp") + " " + Path("out.bmp"), 3, "Bitmap image is not valid"},
        {"output folder missing", "enhance " + Path("in.bmp") + " " + Path("no/out.bmp"), 4, "does not exist"},
        {"unknown output format", "enhance " + Path("in.bmp") + " " + Path("out.xyz") + AllOff(), 4, "unknown picture format"},
        {"unknown command", "polish", 2, "unknown command"},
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
