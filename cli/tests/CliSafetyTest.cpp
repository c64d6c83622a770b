// Real runs of lumetta-cli where files could be lost or memory run out.
// Signals at many moments: whatever the moment, the folder holds nothing but
// the expected files, and a result that exists is whole. Both kinds of
// temporary file are tried: the unnamed one, and the named one of file systems
// without O_TMPFILE. Then inputs that are not regular files, outputs that
// are read-only or links, the pixel limit and thin pictures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FileUtils.h"
#include "ImageIO.h"
#include "Pixelforge_TLB.h"
#include "Registry.h"
#include "TBitmap.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Sorted so the names compare equal to a fixed list; throws if the folder is missing.
std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Any name starting with "." counts as a named temporary file. With the error_code overload, a
// missing folder counts as having none.
bool HasTemporaryName(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with("."))
            return true;
    return false;
}

// A result cut short is expected to fail to decode here.
bool IsWholePicture(const fs::path& file)
{
    TBitmap picture;
    TIOParams params;
    try {
        LoadPicture(file, picture, params);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct TOutcome {
    bool Signalled = false; // ended by the signal itself
    // Stays -1 when the child was not reaped or ended by a signal.
    int Code = -1;          // the exit code otherwise
};

class CliSafety : public testing::Test {
protected:
    void SetUp() override
    {
        // The process ID in the name keeps concurrent test processes apart.
        m_folder = fs::temp_directory_path() / ("clisafetytest-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "in");
        fs::create_directories(m_folder / "out");
        m_registry = m_folder / "registry.reg";
        ::setenv("LUMETTA_REGISTRY", m_registry.c_str(), 1);
        // The registry file named by LUMETTA_REGISTRY gets the engine's class entry pointing at
        // PIXELFORGE_PATH, so the program under test can create the engine.
        TRegistry registry(THive::ClassesRoot);
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_ImageCleaner) + "\\InprocServer32", true));
        ASSERT_TRUE(registry.WriteString("", PIXELFORGE_PATH));
        // Large enough that writing the result takes a while.
        for (int n = 0; n < 3; ++n) {
            // Three 2400 x 1600 pictures of 3840000 pixels each, with a pattern that differs by n,
            // saved as p0.bmp to p2.bmp.
            TBitmap picture(2400, 1600, pf24bit);
            for (int y = 0; y < picture.Height(); ++y)
                for (int x = 0; x < 3 * picture.Width(); ++x)
                    picture.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + n * 51) ^ (x * y));
            picture.SaveToFile(m_folder / "in" / ("p" + std::to_string(n) + ".bmp"));
        }
    }
    void TearDown() override
    {
        ::unsetenv("LUMETTA_REGISTRY");
        ::unsetenv("LUMETTA_TEST_NAMED_TEMPORARY_FILES");
        fs::remove_all(m_folder);
    }

    // Every step off but the resize, which makes the result larger still: the
    // run is mostly reading and writing.
    static std::string Settings()
    {
        // With only the resize on, each 2400 x 1600 input grows toward 3000 x 2000, so writing
        // takes a large share of the run.
        std::string sets = " --set SingleImage.ResizeWidth=3000 --set SingleImage.ResizeHeight=2000";
        for (const char* key : {"UseAutoRotate", "UseLevelAdjustment", "ApplyVignette", "BoostSaturation",
                                "ApplySharpen", "RemoveNoise", "RevealShadows", "AddCaption", "AddFrame"})
            sets += std::string(" --set ") + key + "=0";
        return sets;
    }

    pid_t Start(const std::string& arguments)
    {
        // "exec" makes the shell replace itself with the program, so the child's PID is the
        // program's and signals sent to it reach the program directly. All three standard streams
        // are redirected.
        const std::string command = "exec " + std::string(LUMETTA_CLI) + " " + arguments
                                    + " </dev/null >/dev/null 2>/dev/null";
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            // _exit rather than exit, so the forked copy of the test process does not run its exit
            // handlers; 127 marks a failed exec.
            _exit(127);
        }
        return child;
    }

    // Runs to the end; the exit code and what went to standard error.
    std::pair<int, std::string> Run(const std::string& arguments, const std::string& environment = "")
    {
        const fs::path errors = m_folder / "stderr.txt";
        // timeout ends a hung run after 60 seconds. The environment assignments go through env, so
        // an empty string adds nothing.
        const std::string command = "timeout 60 env " + environment + " " + std::string(LUMETTA_CLI) + " " + arguments
                                    + " </dev/null >/dev/null 2>" + errors.string();
        const int status = std::system(command.c_str());
        std::string text = ReadFileText(errors);
        fs::remove(errors);
        // A run ended by a signal yields -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
    }

    static TOutcome Wait(pid_t child)
    {
        int status = 0;
        TOutcome outcome;
        // When waitpid fails, the outcome keeps its defaults: not signalled, code -1.
        if (waitpid(child, &status, 0) != child)
            return outcome;
        outcome.Signalled = WIFSIGNALED(status);
        outcome.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    std::string Enhance() const
    {
        return "enhance " + (m_folder / "in" / "p0.bmp").string() + " " + (m_folder / "out" / "p0.tif").string()
               + Settings();
    }
    std::string Batch(int jobs = 1) const
    {
        return "batch " + (m_folder / "in").string() + " --dest " + (m_folder / "out").string() + " --format tiff"
               + " --jobs " + std::to_string(jobs) + Settings();
    }

    // Seconds a run takes without any signal; its results are removed again.
    double Duration(const std::string& arguments)
    {
        // A calibration run that the signal tests use to spread their moments over a whole run; it
        // must succeed.
        const auto start = std::chrono::steady_clock::now();
        const TOutcome outcome = Wait(Start(arguments));
        EXPECT_EQ(outcome.Code, 0);
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Nothing in out but whole pictures named as the batch names them; then
    // out is emptied for the next run.
    void ExpectOnlyWholeResults(const std::string& moment)
    {
        SCOPED_TRACE(moment);
        for (const std::string& name : Listing(m_folder / "out")) {
            EXPECT_TRUE(name == "p0.tif" || name == "p1.tif" || name == "p2.tif") << name;
            EXPECT_TRUE(IsWholePicture(m_folder / "out" / name)) << name;
        }
        // The inputs must be left untouched whatever the signal was.
        EXPECT_EQ(Listing(m_folder / "in"), (std::vector<std::string>{"p0.bmp", "p1.bmp", "p2.bmp"}));
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
    }

    // Whether child has a file in out open, waiting while it runs; false when
    // it ended first. The unnamed temporary file shows there as
    // "out/#NUMBER (deleted)".
    bool WaitForWriting(pid_t child, TOutcome& outcome)
    {
        // The trailing slash makes only descriptors of files inside out match, not those of a
        // sibling such as "out2".
        const std::string out = (m_folder / "out").string() + "/";
        const fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
        // Polls without pausing until a descriptor points into out or the child ends.
        for (;;) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(descriptors, ec)) {
                // Descriptors can close between listing and reading, so read errors are skipped.
                const fs::path target = fs::read_symlink(entry.path(), ec);
                if (!ec && target.string().starts_with(out))
                    return true;
            }
            int status = 0;
            // WNOHANG checks without blocking. A child reaped here cannot be waited for again, so
            // its status is kept in outcome.
            if (waitpid(child, &status, WNOHANG) == child) {
                outcome.Signalled = WIFSIGNALED(status);
                outcome.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return false;
            }
        }
    }

    // Starts the run and sends signal as soon as a named temporary file is
    // seen in out (then again after again, when not 0). False when the run
    // ended before one was seen.
    bool SignalWhileNamedFileExists(const std::string& arguments, int signal, int again, TOutcome& outcome)
    {
        const pid_t child = Start(arguments);
        bool seen = false;
        for (;;) {
            // Polls without pausing, so the signal follows the file's creation as closely as the
            // loop allows.
            if (HasTemporaryName(m_folder / "out")) {
                seen = true;
                kill(child, signal);
                if (again) {
                    // The 1 ms pause lets the first signal be taken before the second arrives.
                    usleep(1000);
                    kill(child, again);
                }
                break;
            }
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                outcome.Signalled = WIFSIGNALED(status);
                outcome.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return false;
            }
        }
        outcome = Wait(child);
        return seen;
    }

    fs::path m_folder;
    fs::path m_registry;
};

// The stop signals the program handles; SIGKILL is sent separately where it is used.
const int StopSignals[] = {SIGTERM, SIGHUP, SIGINT};

} // namespace

TEST_F(CliSafety, EnhanceKilledWhileWritingLeavesNoFile)
{
    // SIGKILL cannot be handled: only the unnamed temporary file keeps the
    // folder clean then.
    int hit = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Odd attempts send SIGKILL. Even attempts take StopSignals[attempt / 2 % 3]: attempts 0,
        // 2, 4 and 6 give SIGTERM, SIGHUP, SIGINT and SIGTERM.
        const int signal = attempt % 2 ? SIGKILL : StopSignals[attempt / 2 % 3];
        const pid_t child = Start(Enhance());
        TOutcome outcome;
        if (WaitForWriting(child, outcome)) {
            ++hit;
            kill(child, signal);
            outcome = Wait(child);
        }
        // A run that finished before it was seen writing was never signalled and must have
        // succeeded.
        EXPECT_TRUE(outcome.Signalled || outcome.Code == 0);
        ExpectOnlyWholeResults("attempt " + std::to_string(attempt) + ", signal " + std::to_string(signal));
    }
    // At least half of the 8 attempts must catch the output open, or the test proves little.
    EXPECT_GE(hit, 4) << "the output was hardly ever seen open";
}

TEST_F(CliSafety, EnhanceSignalledAtAnyMomentLeavesNoFileButAWholeResult)
{
    const double duration = Duration(Enhance());
    const int moments = 12;
    for (int i = 0; i < moments; ++i) {
        const pid_t child = Start(Enhance());
        // Moment i waits i/12 of the measured duration: i = 0 signals at once and i = 11 near the
        // end.
        usleep(static_cast<useconds_t>(duration * 1e6 * i / moments));
        // i = 3, 7 and 11 send SIGKILL; the others send SIGTERM, SIGHUP or SIGINT.
        const int signal = i % 4 == 3 ? SIGKILL : StopSignals[i % 4];
        kill(child, signal);
        const TOutcome outcome = Wait(child);
        EXPECT_TRUE(outcome.Signalled || outcome.Code == 0);
        ExpectOnlyWholeResults("moment " + std::to_string(i) + " of " + std::to_string(moments) + ", signal "
                               + std::to_string(signal));
    }
}

TEST_F(CliSafety, EnhanceStoppedWhileItsNamedTemporaryFileExistsRemovesIt)
{
    ::setenv("LUMETTA_TEST_NAMED_TEMPORARY_FILES", "1", 1);
    int hit = 0;
    // Stops after 6 hits or 12 attempts, whichever comes first.
    for (int attempt = 0; attempt < 12 && hit < 6; ++attempt) {
        const int signal = StopSignals[attempt % 3];
        TOutcome outcome;
        if (SignalWhileNamedFileExists(Enhance(), signal, 0, outcome)) {
            ++hit;
            EXPECT_TRUE(outcome.Signalled || outcome.Code == 0);
        }
        ExpectOnlyWholeResults("attempt " + std::to_string(attempt) + ", signal " + std::to_string(signal));
    }
    EXPECT_GE(hit, 1) << "the temporary file was never seen";
}

TEST_F(CliSafety, BatchStopsAfterThePictureInProgressAndASecondSignalAtOnce)
{
    ::setenv("LUMETTA_TEST_NAMED_TEMPORARY_FILES", "1", 1);
    // Two jobs write at once: a second signal that ends the program while the
    // other job makes its temporary file must not leave that file behind.
    for (const int jobs : {1, 2})
        for (const int signal : StopSignals) {
            SCOPED_TRACE("signal " + std::to_string(signal) + ", jobs " + std::to_string(jobs));
            // One signal: the pictures being written are finished, the rest
            // skipped, and the exit code tells which signal it was.
            TOutcome outcome;
            if (SignalWhileNamedFileExists(Batch(jobs), signal, 0, outcome)) {
                // A single stop signal lets batch finish the pictures in progress and exit with
                // 128 + the signal, for example 143 for SIGTERM, instead of being killed. At least
                // one result must exist.
                EXPECT_FALSE(outcome.Signalled);
                EXPECT_EQ(outcome.Code, 128 + signal);
                EXPECT_FALSE(Listing(m_folder / "out").empty());
            }
            ExpectOnlyWholeResults("one signal");
            // Two: the program ends at once and its temporary files go with it.
            if (SignalWhileNamedFileExists(Batch(jobs), signal, signal, outcome)) {
                // The second signal may end the program by the default action, or the program may
                // already be finishing its own exit.
                EXPECT_TRUE(outcome.Signalled || outcome.Code == 128 + signal);
            }
            ExpectOnlyWholeResults("two signals");
        }
}

TEST_F(CliSafety, BatchSignalledAtAnyMomentLeavesNoTemporaryFile)
{
    const double duration = Duration(Batch());
    const int moments = 12;
    for (int i = 0; i < moments; ++i) {
        const pid_t child = Start(Batch());
        usleep(static_cast<useconds_t>(duration * 1e6 * i / moments));
        const int signal = StopSignals[i % 3];
        kill(child, signal);
        // Odd moments send the same signal again 2 ms later.
        if (i % 2 == 1) {
            usleep(2000);
            kill(child, signal);
        }
        const TOutcome outcome = Wait(child);
        EXPECT_TRUE(outcome.Signalled || outcome.Code == 0 || outcome.Code == 128 + signal);
        ExpectOnlyWholeResults("moment " + std::to_string(i) + " of " + std::to_string(moments));
    }
}

TEST_F(CliSafety, OnlyRegularFilesAreReadAsPicturesOrSettings)
{
    const fs::path fifo = m_folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = m_folder / "big.ini";
    // 16u << 20 is 16777216 spaces after the group line, enough for the size refusal.
    std::ofstream(big) << "[SingleImage]\r\n" << std::string(16u << 20, ' ');
    const std::string picture = (m_folder / "in" / "p0.bmp").string();
    const std::string out = (m_folder / "out" / "r.jpg").string();
    const struct {
        std::string Arguments;
        int Code;
        std::string Message;
    } cases[] = {
        {"enhance " + fifo.string() + " " + out, 3, "Cannot open file \"" + fifo.string() + "\". It is not a regular file."},
        {"enhance /dev/zero " + out, 3, "Cannot open file \"/dev/zero\". It is not a regular file."},
        {"enhance /dev/urandom " + out, 3, "It is not a regular file."},
        {"enhance " + picture + " " + out + " --settings /dev/zero", 2, "cannot read the settings: Cannot open file \"/dev/zero\". It is not a regular file."},
        {"enhance " + picture + " " + out + " --settings " + fifo.string(), 2, "It is not a regular file."},
        {"enhance " + picture + " " + out + " --settings " + big.string(), 2, "It is larger than 16 MB."},
        {"batch /dev/zero " + fifo.string() + " --dest " + (m_folder / "out").string(), 11, "It is not a regular file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const auto [code, errors] = Run(c.Arguments);
        EXPECT_EQ(code, c.Code);
        EXPECT_THAT(errors, HasSubstr(c.Message));
        // No case may create any output.
        EXPECT_TRUE(Listing(m_folder / "out").empty());
    }
}

TEST_F(CliSafety, AReadOnlyOutputIsRefusedAndALinkedOneReplacedThroughTheLink)
{
    const std::string picture = (m_folder / "in" / "p0.bmp").string();
    const fs::path locked = m_folder / "out" / "locked.jpg";
    std::ofstream(locked) << "keep me";
    ::chmod(locked.c_str(), 0444);
    auto [code, errors] = Run("enhance " + picture + " " + locked.string());
    // The read-only file is refused with code 4, and its content stays as it was.
    EXPECT_EQ(code, 4);
    EXPECT_EQ(errors, "lumetta-cli: Cannot overwrite file \"" + locked.string() + "\". It is read-only.\n");
    EXPECT_EQ(ReadFileText(locked), "keep me");

    // batch --overwrite with the original itself read-only: that picture fails.
    fs::copy_file(m_folder / "in" / "p1.bmp", m_folder / "out" / "p1.bmp");
    const fs::path original = m_folder / "out" / "p1.bmp";
    const std::vector<std::uint8_t> before = ReadFileBytes(original);
    ::chmod(original.c_str(), 0444);
    std::tie(code, errors) = Run("batch " + original.string() + " --overwrite --format same" + Settings());
    // Batch counts the refused picture as failed, giving 11, and the original's bytes are
    // unchanged.
    EXPECT_EQ(code, 11);
    EXPECT_THAT(errors, HasSubstr("Cannot overwrite file \"" + original.string() + "\""));
    EXPECT_EQ(ReadFileBytes(original), before);

    // A link in the output folder keeps pointing at the file, now the result.
    fs::create_directories(m_folder / "real");
    std::ofstream(m_folder / "real" / "target.jpg") << "old";
    // A relative link from out to real/target.jpg.
    fs::create_symlink("../real/target.jpg", m_folder / "out" / "link.jpg");
    std::tie(code, errors) = Run("enhance " + picture + " " + (m_folder / "out" / "link.jpg").string());
    EXPECT_EQ(code, 0) << errors;
    EXPECT_TRUE(fs::is_symlink(m_folder / "out" / "link.jpg"));
    EXPECT_TRUE(IsWholePicture(m_folder / "real" / "target.jpg"));
    // The target was replaced in place: real holds only target.jpg, with no temporary file beside
    // it.
    EXPECT_EQ(Listing(m_folder / "real"), std::vector<std::string>{"target.jpg"});
    EXPECT_EQ(Listing(m_folder / "out"), (std::vector<std::string>{"link.jpg", "locked.jpg", "p1.bmp"}));
}

TEST_F(CliSafety, ALowerPixelLimitRefusesALargePictureBeforeDecodingIt)
{
    // 2400 x 1600 = 3840000 pixels; batch counts a refused picture as failed.
    const std::string picture = (m_folder / "in" / "p0.bmp").string();
    const std::string enhance = "enhance " + picture + " " + (m_folder / "out" / "r.jpg").string();
    const std::string batch = "batch " + picture + " --dest " + (m_folder / "out").string();
    // 3839999 is one pixel below the picture, so it is refused. The third case shows --max-pixels
    // replacing a lower LUMETTA_MAX_PIXELS. The last three are usage errors, giving code 2 for
    // both commands.
    const struct {
        std::string Environment;
        std::string Options;
        int EnhanceCode, BatchCode;
        std::string Message;
    } cases[] = {
        {"", " --max-pixels 3839999", 3, 11, "2400 x 1600 pixels is more than 3839999 pixels."},
        {"LUMETTA_MAX_PIXELS=1000000", "", 3, 11, "2400 x 1600 pixels is more than 1 megapixels."},
        {"LUMETTA_MAX_PIXELS=1000000", " --max-pixels 3840000", 0, 0, ""},
        {"", " --max-pixels 0", 2, 2, "--max-pixels needs a number from 1 to 500000000, not \"0\""},
        {"", " --max-pixels 500000001", 2, 2, "--max-pixels needs a number"},
        {"LUMETTA_MAX_PIXELS=lots", "", 2, 2, "LUMETTA_MAX_PIXELS must be a number from 1 to 500000000, not \"lots\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Environment + c.Options);
        auto [code, errors] = Run(enhance + c.Options, c.Environment);
        EXPECT_EQ(code, c.EnhanceCode) << errors;
        // An empty Message matches any output.
        EXPECT_THAT(errors, HasSubstr(c.Message));
        std::tie(code, errors) = Run(batch + c.Options, c.Environment);
        EXPECT_EQ(code, c.BatchCode) << errors;
        EXPECT_THAT(errors, HasSubstr(c.Message));
        if (c.EnhanceCode != 0) {
            EXPECT_TRUE(Listing(m_folder / "out").empty());
        }
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
    }
}

TEST_F(CliSafety, ThinPicturesResizeWithTheDefaultSettings)
{
    // The box rule gives the short side 600 / 65000, 800 / 65000 and
    // 600 / 4000 of a pixel: it becomes 1, and the frame is added around it.
    const struct {
        // The expected result size, including the 44 that the default frame adds in each
        // direction.
        int Width, Height;
        int ResultWidth, ResultHeight;
    } cases[] = {{1, 65000, 1 + 44, 600 + 44}, {65000, 1, 800 + 44, 1 + 44}, {1, 4000, 1 + 44, 600 + 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
        TBitmap thin(c.Width, c.Height, pf24bit);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < 3 * c.Width; ++x)
                thin.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 5 + y * 3);
        const fs::path input = m_folder / "thin.png";
        // The input is written as PNG with default parameters, then enhanced with the default
        // settings.
        SavePicture(input, thin, TIOParams());
        const fs::path output = m_folder / "out" / "thin.png";
        const auto [code, errors] = Run("enhance " + input.string() + " " + output.string());
        EXPECT_EQ(code, 0) << errors;
        TBitmap result;
        TIOParams params;
        LoadPicture(output, result, params);
        EXPECT_EQ(result.Width(), c.ResultWidth);
        EXPECT_EQ(result.Height(), c.ResultHeight);
        fs::remove(output);
    }
}
