/*
 * Tests ProcessPictures, the batch run that enhances a list of pictures with one or more jobs,
 * reports to a TBatchProgress and records outputs, failures and album results in a TBatchReport.
 * Each test runs in a fresh temporary folder keyed by process id, with the registry redirected to
 * a file there and the engine class registered. TearDown resets the atomic-write hooks.
 * TRecordingProgress counts every progress call, notes calls from a thread other than its creator,
 * and can cancel at a chosen status line. Most tests run the same input with one job and with two,
 * then compare file names and bytes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "EngineClient.h"
#include "EnhanceFile.h"
#include "FileUtils.h"
#include "ImageIO.h"
#include "MultiProcessor.h"
#include "Pixelforge_TLB.h"
#include "Registry.h"
#include "SystemInfo.h"
#include "TBitmap.h"
#include "uLocalization.h"
#include "uLogging.h"
#include "uParallel.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Records what the processor showed, and from which thread; cancels when
// told to at a status line.
class TRecordingProgress : public TBatchProgress {
public:
    void Show() override { Note("Show"); }
    void Hide() override { Note("Hide"); }
    // Statuses keeps every line in arrival order. The cancel flag is raised by the status line
    // itself, so the run sees it at its next Cancelled poll, while the picture that line announced
    // is under way. An empty CancelAtStatus never cancels.
    void SetStatus(const std::string& text) override
    {
        Note("Status");
        Statuses.push_back(text);
        if (!CancelAtStatus.empty() && text == CancelAtStatus)
            m_cancel = true;
    }
    void SetBarMax(int maximum) override
    {
        Note("BarMax");
        BarMax = maximum;
    }
    // Checked against the BarMax last set. BarMax starts at 0, so a positive position reported
    // before SetBarMax also counts as out of range. The flag latches and is never cleared.
    void SetBar(int position) override
    {
        Note("Bar");
        if (position < 0 || position > BarMax)
            BarOutOfRange = true;
    }
    void ProcessEvents() override { Note("ProcessEvents"); }
    // Returns the flag raised by SetStatus. It is never reset, so once a run is cancelled every
    // later poll on this object answers true.
    bool Cancelled() override
    {
        Note("Cancelled");
        return m_cancel;
    }
    void Message(const std::string& text) override
    {
        Note("Message");
        Messages.push_back(text);
    }

    // Public so tests can read them after the run. Calls maps each method name to how often it
    // ran, and a name never called reads 0 through operator[].
    std::vector<std::string> Statuses;
    std::vector<std::string> Messages;
    std::map<std::string, int> Calls;
    std::string CancelAtStatus;
    int BarMax = 0;
    bool BarOutOfRange = false;
    bool OtherThread = false;

private:
    // Each override calls this first, so Calls and OtherThread cover every call the processor
    // makes on this object.
    void Note(const char* call)
    {
        ++Calls[call];
        if (std::this_thread::get_id() != m_thread)
            OtherThread = true;
    }
    // Captured at construction, so the object must be built on the thread that calls
    // ProcessPictures. Only then does OtherThread mean that a worker touched the progress.
    std::thread::id m_thread = std::this_thread::get_id();
    bool m_cancel = false;
};

// A picture whose content depends on seed.
TBitmap Picture(int width, int height, int seed)
{
    // A 24-bit row holds three bytes per pixel, hence x runs to 3 * width. Each byte mixes
    // position and seed and is cut to 8 bits by the cast. At x 0 and y 0, seed 0 gives 0 and seed
    // 1 gives 51, so two seeds give different files.
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 3 * width; ++x)
            picture.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + seed * 51) ^ (x * y));
    return picture;
}

// The default size is 48x32. Tests later compare result widths against 48 to tell which source a
// result came from.
void WritePicture(const fs::path& file, int seed, int width = 48, int height = 32)
{
    SavePicture(file, Picture(width, height, seed), TIOParams());
}

// The files in a folder (not in sub-folders) and their bytes.
std::map<std::string, std::vector<std::uint8_t>> Contents(const fs::path& folder)
{
    // A std::map keyed by file name, so iteration and Names come out in name order, matching the
    // sorted expectation lists. Sub-folders such as Thumbs are skipped.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return files;
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Contents(folder))
        names.push_back(name);
    return names;
}

class ProcessPicturesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Keyed by process id so parallel test processes don't share a folder. Removing it first
        // clears anything left by an earlier process with the same id.
        m_folder = fs::temp_directory_path() / ("processpictures-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("LUMETTA_REGISTRY", (m_folder / "registry.reg").c_str(), 1);
        // Opened after the registry variable points into the test folder, so this key lands in
        // that file and TearDown's folder removal discards it.
        TRegistry registry(THive::ClassesRoot);
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_ImageCleaner) + "\\InprocServer32", true));
        // The default value of InprocServer32 gives where the engine class lives. One test deletes
        // the class key to make engine creation fail.
        ASSERT_TRUE(registry.WriteString("", PIXELFORGE_PATH));
        CreateLogFile();

        // Quick settings that still change every picture: levels and
        // saturation, nothing that resizes or frames.
        m_parameters.UseResizeWidth = m_parameters.UseResizeHeight = false;
        m_parameters.ApplyVignette = m_parameters.ApplySharpen = m_parameters.RemoveNoise = false;
        m_parameters.RevealShadows = m_parameters.AddFrame = false;
    }
    void TearDown() override
    {
        // Reset here as well as in the tests, so an assertion that ends a test early leaves no
        // forced write failure or write observer for the next test. The value -1 turns the forced
        // failure off.
        SetAtomicWriteFailureForTesting(-1);
        SetAtomicWriteObserverForTesting({});
        ::unsetenv("LUMETTA_REGISTRY");
        fs::remove_all(m_folder);
    }

    // Passes album style "Default" and sort order 0, which the date test shows lists outputs by
    // name. Sort 1 orders them by date.
    bool Process(const std::vector<std::string>& files, int jobs, TBatchProgress& progress, TBatchReport& report,
                 bool usePrefix = true, const std::string& prefix = "LM-", const std::string& suffix = "-LM",
                 int sort = 0)
    {
        return ProcessPictures(m_parameters, files, usePrefix, prefix, suffix, "Default", sort, jobs, progress,
                               report, m_environment);
    }
    // For tests that only look at files. The progress and report are thrown away, so cancellation
    // and failures go unseen.
    bool Process(const std::vector<std::string>& files, int jobs = 1)
    {
        TRecordingProgress progress;
        TBatchReport report;
        return Process(files, jobs, progress, report);
    }

    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // count small different pictures in/p0.png, in/p1.png, ...
    std::vector<std::string> SmallPictures(int count) const
    {
        // Seed n makes each picture's bytes differ, so outputs can be told apart and compared.
        fs::create_directories(m_folder / "in");
        std::vector<std::string> files;
        for (int n = 0; n < count; ++n) {
            files.push_back(Path("in/p" + std::to_string(n) + ".png"));
            WritePicture(files.back(), n);
        }
        return files;
    }

    // count pictures p0.bmp, p1.bmp, ... big enough, with settings slow
    // enough, that the second is still in the engine when a Cancel at its
    // status line is seen; their results go to the folder "out".
    std::vector<std::string> SlowPicturesIntoOut(int count)
    {
        m_parameters.RemoveNoise = true;
        m_parameters.NoiseLevel = 5;
        fs::create_directories(m_folder / "out");
        // Destination 1 sends each result to DestinationPath under the source's own name, as the
        // expectations on out/p0.bmp show.
        m_parameters.Destination = 1;
        m_parameters.DestinationPath = Path("out");
        std::vector<std::string> files;
        for (int n = 0; n < count; ++n) {
            files.push_back(Path("p" + std::to_string(n) + ".bmp"));
            WritePicture(files.back(), n, 1600, 1200);
        }
        return files;
    }

    // A complete little album style "Default" in folder, which becomes the
    // Templates folder of the runs.
    void MakeTemplates(const fs::path& folder)
    {
        const fs::path style = folder / "Default";
        fs::create_directories(style);
        std::ofstream(style / "settings.ini") << "index.html\r\n\r\n120\r\n120\r\n3\r\npreview.png\r\n\r\nFalse\r\n";
        std::ofstream(style / "header.tp") << "<html><title><!--[TITLE]--></title>\n";
        // The IMAGE and THUMB markers become the href and img links that the album test searches
        // the page for. The TITLE marker in header.tp carries the album title.
        std::ofstream(style / "thumb.tp") << "<a href=\"<!--[IMAGE]-->\"><img src=\"<!--[THUMB]-->\"></a>\n";
        std::ofstream(style / "rowbreak.tp") << "<br>\n";
        std::ofstream(style / "footer.tp") << "</html>\n";
        WritePicture(style / "preview.png", 9);
        // The album failure test points this at a missing folder instead.
        m_environment.TemplatesFolder = folder;
    }

    // Reads the whole log. Tests search it for tab-prefixed lines ending in CRLF.
    static std::string Log() { return ReadFileText(LogFileName()); }

    fs::path m_folder;
    TParameters m_parameters;
    TBatchEnvironment m_environment;
};

} // namespace

TEST_F(ProcessPicturesTest, AnEmptyListShowsNothingAndSucceeds)
{
    TRecordingProgress progress;
    TBatchReport report;
    // An empty list returns true before anything is shown: not even Show or Hide is called.
    EXPECT_TRUE(Process({}, 2, progress, report));
    EXPECT_TRUE(progress.Calls.empty());
    EXPECT_TRUE(report.Written.empty());
}

TEST_F(ProcessPicturesTest, StatusLinesCountThePicturesInOrderAndOnlyTheCallingThreadShowsThem)
{
    const std::vector<std::string> files = SmallPictures(3);
    const std::map<std::string, std::vector<std::uint8_t>> originals = Contents(m_folder / "in");
    // The same three sources run twice. With one job the results LM-p0.png and so on are written
    // beside them. In the second round those names are taken and overwriting is off, so the prefix
    // is added again, giving LM-LM-p0.png.
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        TRecordingProgress progress;
        TBatchReport report;
        ASSERT_TRUE(Process(files, jobs, progress, report));
        EXPECT_THAT(progress.Statuses,
                    ElementsAre("Enhancing picture 1 of 3", "Enhancing picture 2 of 3", "Enhancing picture 3 of 3"));
        EXPECT_EQ(progress.Calls["Show"], 1);
        EXPECT_EQ(progress.Calls["Hide"], 1);
        // The bar runs over 0..100 whatever the picture count, and every SetBar must stay inside
        // it.
        EXPECT_EQ(progress.BarMax, 100);
        EXPECT_FALSE(progress.BarOutOfRange);
        EXPECT_FALSE(progress.OtherThread) << "the progress is only ever touched by the calling thread";
        EXPECT_TRUE(report.Failures.empty());
        EXPECT_EQ(report.Finished, 3u);
        // Destination 0, ImageFormat 0, no overwriting: beside each source
        // under a prefixed name (once more in the second round), sources kept.
        const std::string prefix = jobs == 1 ? "LM-" : "LM-LM-";
        EXPECT_THAT(report.Written, ElementsAre(Path("in/" + prefix + "p0.png"), Path("in/" + prefix + "p1.png"),
                                                Path("in/" + prefix + "p2.png")));
        // originals was read before either run, so it lists only p0..p2. The sources must come
        // through both runs byte for byte.
        for (const auto& [name, bytes] : originals)
            EXPECT_EQ(ReadFileBytes(m_folder / "in" / name), bytes) << name;
    }
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("\tInfo: Processing file " + files[2] + "\r\n"));
}

TEST_F(ProcessPicturesTest, ADamagedPictureIsLoggedAndSkippedAndStillCounted)
{
    const std::vector<std::string> files = {Path("a.png"), Path("broken.jpg"), Path("c.png")};
    // A text file posing as a JPEG sits between two good pictures. Destination 1 keeps names, so
    // the good ones appear under their own names in out.
    WritePicture(files[0], 1);
    std::ofstream(files[1]) << "not a picture";
    WritePicture(files[2], 2);
    fs::create_directories(m_folder / "out");
    m_parameters.Destination = 1;
    m_parameters.DestinationPath = Path("out");
    TRecordingProgress progress;
    TBatchReport report;
    // With two jobs, the damaged picture still advances the status count to 3 of 3. It is left out
    // of Written, appears once in Failures and is logged, and the run still returns true.
    ASSERT_TRUE(Process(files, 2, progress, report));
    EXPECT_EQ(progress.Statuses.back(), "Enhancing picture 3 of 3");
    EXPECT_THAT(report.Written, ElementsAre(Path("out/a.png"), Path("out/c.png")));
    ASSERT_EQ(report.Failures.size(), 1u);
    EXPECT_EQ(report.Failures[0].Picture, files[1]);
    EXPECT_THAT(report.Failures[0].Reason, HasSubstr("Unknown picture format"));
    EXPECT_THAT(Log(), HasSubstr("\tInvalid file format(MultiProcessor): " + files[1] + "\r\n"));
}

TEST_F(ProcessPicturesTest, CancelWritesNoPictureInProgressNoFurtherOneAndNoAlbum)
{
    // Five slow pictures, and status 2 raises the cancel while picture 2 is in the engine. With
    // one job, picture 1 is finished, picture 2 is given up unwritten, and pictures 3 to 5 never
    // start. So only two status lines appear and no album is asked for despite CreateAlbum. Hide
    // still runs once, and the run returns false.
    const std::vector<std::string> files = SlowPicturesIntoOut(5);
    m_parameters.CreateAlbum = true;
    TRecordingProgress progress;
    progress.CancelAtStatus = "Enhancing picture 2 of 5";
    TBatchReport report;
    EXPECT_FALSE(Process(files, 1, progress, report));
    EXPECT_THAT(Names(m_folder / "out"), ElementsAre("p0.bmp"));
    EXPECT_EQ(progress.Statuses.size(), 2u);
    EXPECT_FALSE(report.AlbumAsked);
    EXPECT_TRUE(report.Failures.empty()) << "a picture given up is no failure";
    EXPECT_EQ(progress.Calls["Hide"], 1);

    // Two jobs: both pictures in progress when Cancel comes are given up.
    fs::remove_all(m_folder / "out");
    fs::create_directories(m_folder / "out");
    // With two jobs, pictures 1 and 2 are both in the engine when status 2 arrives, so neither is
    // written and out stays empty. The report reused from the first run must hold no writes
    // afterwards.
    TRecordingProgress two;
    two.CancelAtStatus = "Enhancing picture 2 of 5";
    EXPECT_FALSE(Process(files, 2, two, report));
    EXPECT_TRUE(Names(m_folder / "out").empty());
    EXPECT_TRUE(report.Written.empty());
    EXPECT_EQ(two.Statuses.size(), 2u);
    EXPECT_FALSE(report.AlbumAsked);
}

namespace {

// Lets another thread wait until the run has been told of a Cancel.
class TCancelWatchingProgress : public TRecordingProgress {
public:
    // Notifies under the lock each time a poll answers true. m_told then stays true, so a waiter
    // arriving late still returns at once.
    bool Cancelled() override
    {
        const bool cancelled = TRecordingProgress::Cancelled();
        if (cancelled) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_told = true;
            m_changed.notify_all();
        }
        return cancelled;
    }
    // Returns false only if the limit passes without a Cancel. The predicate covers spurious
    // wakeups and a notify that came before the wait.
    bool WaitForCancel(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, limit, [this] { return m_told; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_told = false;
};

} // namespace

TEST_F(ProcessPicturesTest, TheNextPictureStartsWhileAResultIsWrittenAndCancelKeepsThatResult)
{
    const std::vector<std::string> files = SlowPicturesIntoOut(3);
    TCancelWatchingProgress progress;
    progress.CancelAtStatus = "Enhancing picture 2 of 3";
    // The first result's write is held until the run knows of the Cancel,
    // which it can only once the second picture has started.
    std::atomic<int> writes{0};
    bool overlapped = false;
    // Runs on every atomic write. The first write blocks until the run has polled Cancelled and
    // got true, which can only happen after status 2, that is after picture 2 has started. Had the
    // run waited for this write before starting picture 2, the wait would run out after 30 seconds
    // and overlapped would stay false.
    SetAtomicWriteObserverForTesting([&] {
        if (writes++ == 0)
            overlapped = progress.WaitForCancel(std::chrono::seconds(30));
    });
    TBatchReport report;
    EXPECT_FALSE(Process(files, 1, progress, report));
    SetAtomicWriteObserverForTesting({});
    EXPECT_TRUE(overlapped) << "the second picture waited for the first one's write";
    // Exactly one write happens: picture 2 was given up and picture 3 never started, while the
    // held write of picture 1 still completes.
    EXPECT_EQ(writes.load(), 1);
    EXPECT_THAT(Names(m_folder / "out"), ElementsAre("p0.bmp")) << "the write begun is finished, with no hidden file";
    EXPECT_THAT(report.Written, ElementsAre(Path("out/p0.bmp")));
    EXPECT_TRUE(report.Failures.empty());
}

TEST_F(ProcessPicturesTest, EachPictureGetsItsOwnCaption)
{
    m_parameters.AddCaption = true;
    // Both sources get the same seed and size, so their results can differ only through the "{F}"
    // caption, which yields different text for the two names.
    m_parameters.Caption = "{F}";
    m_parameters.CaptionFont.Size = 14;
    m_parameters.CaptionFont.Color = clBlack;
    fs::create_directories(m_folder / "out");
    m_parameters.Destination = 1;
    m_parameters.DestinationPath = Path("out");
    const std::vector<std::string> files = {Path("first.png"), Path("second.png")};
    WritePicture(files[0], 3, 200, 80);
    WritePicture(files[1], 3, 200, 80);
    ASSERT_TRUE(Process(files, 2));
    // The same picture under another name differs only by its caption, and
    // is what one enhancement with the name written out gives.
    EXPECT_NE(ReadFileBytes(Path("out/first.png")), ReadFileBytes(Path("out/second.png")));
    // One EnhanceFile with the caption set to "first" must give the same bytes as the batch result
    // for first.png. So in the batch, "{F}" became the file name without its extension.
    TParameters named = m_parameters;
    named.Caption = "first";
    TPictureJob job;
    job.Input = files[0];
    job.Output = Path("named.png");
    job.Parameters = named.ToText(psBoth);
    job.Completed = Locale().Translate("Completed");
    ASSERT_EQ(EnhanceFile(job, {}).Outcome, TOutcome::Done);
    EXPECT_EQ(ReadFileBytes(Path("out/first.png")), ReadFileBytes(Path("named.png")));
}

// ImageFormat 1 writes JPEG. OverwriteFiles lets every round write the same out/p.jpg instead of a
// prefixed name.
TEST_F(ProcessPicturesTest, JpegQualityIsClampedAsTheJpegLibraryDoes)
{
    m_parameters.ImageFormat = 1;
    fs::create_directories(m_folder / "out");
    m_parameters.Destination = 1;
    m_parameters.DestinationPath = Path("out");
    m_parameters.OverwriteFiles = true;
    WritePicture(Path("p.png"), 4, 64, 64);
    std::map<int, std::vector<std::uint8_t>> written;
    for (const int quality : {0, 1, 85, 100, 250}) {
        m_parameters.JPEGQuality = quality;
        ASSERT_TRUE(Process({Path("p.png")}));
        written[quality] = ReadFileBytes(Path("out/p.jpg"));
    }
    // Quality 0 gives the bytes of 1, and 250 gives those of 100, so quality is clamped into
    // 1..100. The inequalities show that values inside the range do change the output.
    EXPECT_EQ(written[0], written[1]);
    EXPECT_EQ(written[250], written[100]);
    EXPECT_NE(written[1], written[85]);
    EXPECT_NE(written[85], written[100]);
}

TEST_F(ProcessPicturesTest, EveryOrientationEndsUprightThroughTheSharedRuleAndIsSavedAsOne)
{
    fs::create_directories(m_folder / "out");
    m_parameters.Destination = 1;
    m_parameters.DestinationPath = Path("out");
    std::vector<std::string> files;
    // Each source carries one of the eight EXIF orientation codes in its saved parameters.
    for (int code = 1; code <= 8; ++code) {
        TIOParams params;
        params.SaveOrientation = code;
        files.push_back(Path("o" + std::to_string(code) + ".jpg"));
        SavePicture(files.back(), Picture(48, 32, code), params);
    }
    ASSERT_TRUE(Process(files, 2));
    for (int code = 1; code <= 8; ++code) {
        SCOPED_TRACE(code);
        const std::string name = "o" + std::to_string(code) + ".jpg";
        TBitmap result;
        TIOParams params;
        LoadPicture(Path("out/" + name), result, params);
        // Codes 5 to 8 involve a quarter turn, so the 48x32 source comes out 32 wide, while codes
        // 1 to 4 keep width 48. The saved orientation is always 1, so nothing turns the result
        // again.
        EXPECT_EQ(result.Width(), code >= 5 ? 32 : 48) << "turned upright";
        EXPECT_EQ(params.Exif.Orientation, 1);
        // The same bytes as one enhancement of the picture (lumetta-cli enhance).
        TPictureJob job;
        job.Input = Path(name);
        job.Output = Path("single.jpg");
        // m_parameters is what the batch used, so this single enhancement must match the batch
        // result byte for byte.
        job.Parameters = m_parameters.ToText(psBoth);
        job.Completed = Locale().Translate("Completed");
        ASSERT_EQ(EnhanceFile(job, {}).Outcome, TOutcome::Done);
        EXPECT_EQ(ReadFileBytes(Path("out/" + name)), ReadFileBytes(Path("single.jpg")));
    }
}

// ---------------------------------------------------------------- writing over a source

TEST_F(ProcessPicturesTest, ASourceThatIsItsOwnOutputIsKeptWhenItsWriteFailsOrIsCancelled)
{
    // OverwriteFiles on, Destination 0, ImageFormat 0: the output is the source.
    m_parameters.OverwriteFiles = true;
    WritePicture(Path("p.png"), 5);
    const std::vector<std::uint8_t> original = ReadFileBytes(Path("p.png"));

    // Forces the atomic write to fail. The run still returns true, because a failed picture does
    // not fail the run. The source, which is also the output, stays intact, no write is recorded,
    // and the exception is logged.
    SetAtomicWriteFailureForTesting(100);
    TBatchReport report;
    TRecordingProgress progress;
    EXPECT_TRUE(Process({Path("p.png")}, 1, progress, report));
    SetAtomicWriteFailureForTesting(-1);
    EXPECT_EQ(ReadFileBytes(Path("p.png")), original);
    ASSERT_EQ(report.Failures.size(), 1u);
    EXPECT_TRUE(report.Written.empty());
    EXPECT_THAT(Log(), HasSubstr("\tException (MultiProcessor): [EWriteError] "));

    TRecordingProgress cancelling;
    cancelling.CancelAtStatus = "Enhancing picture 1 of 1";
    // Cancel is raised at the only status line, so the picture is given up. The source is
    // unchanged, and no dot-named temporary file is left in the folder.
    EXPECT_FALSE(Process({Path("p.png")}, 1, cancelling, report));
    EXPECT_EQ(ReadFileBytes(Path("p.png")), original);
    EXPECT_THAT(Names(m_folder), testing::Each(testing::Not(testing::StartsWith(".")))) << "no temporary file left";

    // Written for real, the source is replaced.
    ASSERT_TRUE(Process({Path("p.png")}));
    EXPECT_NE(ReadFileBytes(Path("p.png")), original);
}

// Permission 0444 makes locked.png read-only, although with overwriting on its result would
// replace it.
TEST_F(ProcessPicturesTest, AReadOnlyOutputIsKeptAndThePictureFails)
{
    m_parameters.OverwriteFiles = true;
    WritePicture(Path("locked.png"), 6);
    WritePicture(Path("free.png"), 7);
    ::chmod(Path("locked.png").c_str(), 0444);
    const std::vector<std::uint8_t> original = ReadFileBytes(Path("locked.png"));
    TRecordingProgress progress;
    TBatchReport report;
    // The read-only file gets one message and one failure and stays unchanged, while free.png is
    // written over itself. The run returns true.
    ASSERT_TRUE(Process({Path("locked.png"), Path("free.png")}, 2, progress, report));
    EXPECT_THAT(progress.Messages, ElementsAre("Cannot overwrite file " + Path("locked.png")));
    EXPECT_EQ(ReadFileBytes(Path("locked.png")), original);
    ASSERT_EQ(report.Failures.size(), 1u);
    EXPECT_EQ(report.Failures[0].Picture, Path("locked.png"));
    EXPECT_THAT(report.Written, ElementsAre(Path("free.png")));
}

TEST_F(ProcessPicturesTest, AFormatWithNoWriterFailsBeforeTheEngineAndLeavesTheSource)
{
    // A PCX kept as PCX: nothing can write it.
    m_parameters.OverwriteFiles = true;
    // Removing the class key means the engine cannot be created for any picture.
    TRegistry(THive::ClassesRoot).DeleteKey("CLSID\\" + GuidToString(CLASS_ImageCleaner));
    // No PCX writer exists, so the fixture is a BMP renamed: the loader goes
    // by content, the writer by the extension.
    Picture(16, 8, 8).SaveToFile(m_folder / "p.pcx");
    const std::vector<std::uint8_t> original = ReadFileBytes(Path("p.pcx"));
    WritePicture(Path("p.png"), 8);
    TRecordingProgress progress;
    TBatchReport report;
    // With one job, the PCX fails on the missing writer before the engine is tried, so its bytes
    // stay unchanged. The PNG reaches the engine and fails there, giving two failures in list
    // order.
    ASSERT_TRUE(Process({Path("p.pcx"), Path("p.png")}, 1, progress, report));
    EXPECT_EQ(ReadFileBytes(Path("p.pcx")), original);
    ASSERT_EQ(report.Failures.size(), 2u);
    // The engine is missing, so had it been asked the PCX would say so, as the PNG does.
    EXPECT_THAT(report.Failures[0].Reason, HasSubstr("There is no writer for the format \".pcx\""));
    EXPECT_THAT(report.Failures[1].Reason, HasSubstr("the engine cannot be created"));
}

// ---------------------------------------------------------------- one job or two

namespace {

// One scenario, run with one job and with two. Seed -1 makes a damaged file, toDestination picks
// Destination 1, and expected lists the folder's file names sorted by name.
struct TJobsCase {
    const char* name;
    std::vector<std::pair<std::string, int>> pictures; // name and seed (-1: damaged)
    int imageFormat;
    bool overwrite;
    bool toDestination;
    std::vector<std::string> expected; // the names in the picture folder (or the destination) afterwards
};

} // namespace

TEST_F(ProcessPicturesTest, OneJobAndTwoWriteTheSameFiles)
{
    // ImageFormat 1 writes JPEG. In the first case, a.png takes a.jpg; a.tif finds a.jpg taken
    // with overwriting off and gets LM-a.jpg; b.png takes b.jpg. In the second, the damaged x.jpg
    // still holds the name x.jpg in out, so x.png gets LM-x.jpg and x.tif gets LM-LM-x.jpg.
    const TJobsCase cases[] = {
        {"two pictures wanting one name", {{"a.png", 1}, {"a.tif", 2}, {"b.png", 3}}, 1, false, false,
         {"LM-a.jpg", "a.jpg", "a.png", "a.tif", "b.jpg", "b.png"}},
        {"a failed picture's name stays given", {{"x.jpg", -1}, {"x.png", 1}, {"x.tif", 2}}, 1, false, true,
         {"LM-LM-x.jpg", "LM-x.jpg"}},
        {"the later of two pictures for one target wins", {{"a.png", 1}, {"a.tif", 2}, {"c.png", 3}}, 1, true, true,
         {"a.jpg", "c.jpg"}},
        {"a source written by an earlier picture is read after the write",
         {{"a.tif", 1}, {"a.jpg", 2}, {"b.png", 3}, {"b.jpg", 4}}, 1, true, false,
         {"a.jpg", "a.tif", "b.jpg", "b.png"}},
        {"a source is read before a later picture writes over it",
         {{"a.jpg", 1}, {"a.tif", 2}, {"b.jpg", 3}, {"b.png", 4}}, 1, true, false,
         {"a.jpg", "a.tif", "b.jpg", "b.png"}},
        {"sources replaced in place", {{"p.png", 1}, {"q.tif", 2}, {"r.png", 3}}, 0, true, false,
         {"p.png", "q.tif", "r.png"}},
    };
    m_parameters.UseAutoRotate = false;
    for (const TJobsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One map of name to bytes per job count. Both must match exactly at the end.
        std::map<std::string, std::vector<std::uint8_t>> results[2];
        for (const int jobs : {1, 2}) {
            const fs::path folder = m_folder / ("jobs" + std::to_string(jobs));
            fs::remove_all(folder);
            fs::create_directories(folder / "in");
            fs::create_directories(folder / "out");
            std::vector<std::string> files;
            for (const auto& [name, seed] : c.pictures) {
                files.push_back((folder / "in" / name).string());
                if (seed < 0) {
                    std::ofstream(files.back()) << "damaged";
                } else {
                    // JPEG sources need a JPEG file.
                    WritePicture(files.back(), seed);
                }
            }
            // Set again for every case and round, since the parameters are fixture state shared
            // across cases.
            m_parameters.ImageFormat = static_cast<std::uint8_t>(c.imageFormat);
            m_parameters.OverwriteFiles = c.overwrite;
            m_parameters.Destination = c.toDestination ? 1 : 0;
            m_parameters.DestinationPath = (folder / "out").string();
            TRecordingProgress progress;
            TBatchReport report;
            ASSERT_TRUE(Process(files, jobs, progress, report));
            // In-place cases read the source folder, which then holds both the sources and the
            // results.
            results[jobs - 1] = Contents(folder / (c.toDestination ? "out" : "in"));
            std::vector<std::string> names;
            for (const auto& [name, bytes] : results[jobs - 1])
                names.push_back(name);
            EXPECT_EQ(names, c.expected) << jobs << " jobs";
        }
        // The same names and the same bytes with one job and two, so the job count changes neither
        // naming nor which write lands last.
        EXPECT_TRUE(results[0] == results[1]) << "the same bytes in every file";
    }
}

TEST_F(ProcessPicturesTest, TheOrderOfWritesToOneTargetIsTheListOrder)
{
    // With one target for two pictures the later wins: the result is the
    // second picture's enhancement, whichever job finishes first.
    m_parameters.ImageFormat = 1;
    // Resizing is off from SetUp, so a result's width names its source: a.png is 1200 wide and
    // a.tif 48. Both target out/a.jpg with overwriting on.
    m_parameters.OverwriteFiles = true;
    fs::create_directories(m_folder / "out");
    m_parameters.Destination = 1;
    m_parameters.DestinationPath = Path("out");
    // The first is large (slow), the second small (quick).
    WritePicture(Path("a.png"), 1, 1200, 900);
    WritePicture(Path("a.tif"), 2);
    ASSERT_TRUE(Process({Path("a.png"), Path("a.tif")}, 2));
    TBitmap result;
    TIOParams params;
    LoadPicture(Path("out/a.jpg"), result, params);
    // Width 48 shows that a.tif's result, later in the list, is the one kept, even when a.png's
    // slower enhancement ends after it.
    EXPECT_EQ(result.Width(), 48);
}

TEST_F(ProcessPicturesTest, OnceNoPictureIsLeftToStartTheHostHearsHowManyAreStillComputingAndTheCountComesBackAtTheEnd)
{
    const std::vector<std::string> files = SmallPictures(5);
    std::mutex lock;
    std::vector<int> told;
    // The callback may run on worker threads, hence the lock around the shared vector.
    m_environment.JobsBusy = [&](int busy) {
        std::lock_guard<std::mutex> guard(lock);
        told.push_back(busy);
    };
    // Three jobs: from the moment the last picture is taken, each picture
    // that leaves the engine tells the count as it is then. Nothing starts
    // any more, so the counts only fall, and the last picture in the engine
    // hears at most its own job (a count of 1, or none when two left the
    // engine at once and both read 0). The end restores 3.
    ASSERT_TRUE(Process(files, 3));
    ASSERT_GE(told.size(), 1u);
    EXPECT_EQ(told.back(), 3);
    // The final entry is the restore. The counts before it must never rise, which is checked by
    // reading them backwards, and must stay within 1..3.
    const std::vector<int> sharing(told.begin(), told.end() - 1);
    EXPECT_TRUE(std::is_sorted(sharing.rbegin(), sharing.rend())) << testing::PrintToString(told);
    EXPECT_THAT(sharing, testing::Each(testing::AllOf(testing::Ge(1), testing::Le(3))));

    // Two jobs, a large picture first and a small one last: when the small one
    // is written, the large one alone is still computing and may have both
    // jobs' processors, although both jobs still have a picture.
    told.clear();
    WritePicture(Path("large.png"), 1, 2400, 1800);
    ASSERT_TRUE(Process({Path("large.png"), files[0]}, 2));
    // The final 2 is the restore at the end of the run.
    EXPECT_THAT(told, testing::ElementsAre(2, 1, 2));

    // Fewer pictures than jobs: the host hears so before any starts.
    told.clear();
    ASSERT_TRUE(Process({files[0]}, 2));
    // With one picture for two jobs, 1 is heard before the picture starts and 2 at the end.
    EXPECT_THAT(told, testing::ElementsAre(1, 2));

    // One job has nobody to share with.
    told.clear();
    ASSERT_TRUE(Process(files, 1));
    EXPECT_TRUE(told.empty());
}

TEST_F(ProcessPicturesTest, SharingGivesEachBusyJobItsShareOfTheProcessorsAndTheDefaultsBack)
{
    // The thread-count variable is saved and unset so WorkerThreadCount gives the default. It is
    // restored at the end.
    const char* user = std::getenv("LUMETTA_THREADS");
    const std::string kept = user ? user : "";
    ::unsetenv("LUMETTA_THREADS");
    const int all = WorkerThreadCount();
    {
        // Constructing with two jobs halves the engine threads at once, to at least 1. busy(1)
        // gives one job them all, busy(2) halves them again, and leaving the scope restores the
        // default. With 8 workers the counts run 4, 8, 4, then 8.
        TProcessorSharing sharing(2);
        const std::function<void(int)> busy = sharing.JobsBusy();
        ASSERT_TRUE(busy);
        EXPECT_EQ(EngineThreadCount(), std::max(1, all / 2));
        busy(1);
        EXPECT_EQ(EngineThreadCount(), all);
        busy(2);
        EXPECT_EQ(EngineThreadCount(), std::max(1, all / 2));
    }
    EXPECT_EQ(EngineThreadCount(), all) << "the default count is back";

    // One job shares nothing, and the user's LUMETTA_THREADS wins.
    EXPECT_FALSE(TProcessorSharing(1).JobsBusy());
    ::setenv("LUMETTA_THREADS", "1", 1);
    // A user-set thread count leaves nothing to share, so no callback is given.
    EXPECT_FALSE(TProcessorSharing(2).JobsBusy());
    if (user)
        ::setenv("LUMETTA_THREADS", kept.c_str(), 1);
    else
        ::unsetenv("LUMETTA_THREADS");
}

TEST_F(ProcessPicturesTest, ByDateTheAlbumOrderIsThePicturesDatesThenTheirPaths)
{
    // Pictures without camera data are dated by their files.
    m_parameters.CreateAlbum = true;
    fs::create_directories(m_folder / "out");
    m_parameters.Destination = 1;
    m_parameters.DestinationPath = Path("out");
    // Ages are c 48h, b 24h, a 24h and d 72h. By date (sort 1) the oldest comes first: d, then c,
    // then a and b, which share a date and fall back to path order, giving d, c, a, b. By name
    // (sort 0) the order is a, b, c, d.
    const std::vector<std::string> files = {Path("c.png"), Path("b.png"), Path("a.png"), Path("d.png")};
    const auto now = fs::file_time_type::clock::now();
    const std::chrono::hours ages[] = {std::chrono::hours(48), std::chrono::hours(24), std::chrono::hours(24),
                                       std::chrono::hours(72)};
    for (std::size_t i = 0; i < files.size(); ++i) {
        WritePicture(files[i], static_cast<int>(i));
        fs::last_write_time(files[i], now - ages[i]);
    }
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
        TRecordingProgress progress;
        TBatchReport report;
        // Called directly to pass sort 1. Only the report's order is checked, not the return
        // value.
        ProcessPictures(m_parameters, files, true, "LM-", "-LM", "Default", 1, jobs, progress, report, m_environment);
        EXPECT_THAT(report.Written,
                    ElementsAre(Path("out/d.png"), Path("out/c.png"), Path("out/a.png"), Path("out/b.png")));
        TRecordingProgress byName;
        fs::remove_all(m_folder / "out");
        fs::create_directories(m_folder / "out");
        ProcessPictures(m_parameters, files, true, "LM-", "-LM", "Default", 0, jobs, byName, report, m_environment);
        EXPECT_THAT(report.Written,
                    ElementsAre(Path("out/a.png"), Path("out/b.png"), Path("out/c.png"), Path("out/d.png")));
    }
}

TEST_F(ProcessPicturesTest, AlbumFailuresAreShownAndTheResultIsStillTrue)
{
    m_parameters.CreateAlbum = true;
    fs::create_directories(m_folder / "out");
    m_parameters.Destination = 1;
    m_parameters.DestinationPath = Path("out");
    std::ofstream(Path("broken.jpg")) << "not a picture";
    MakeTemplates(m_folder / "Templates");

    // Every picture failing: no outputs, then the album's message.
    TRecordingProgress progress;
    TBatchReport report;
    // Every picture fails, so nothing is written. The album is still asked for and fails with its
    // message, and the run returns true.
    EXPECT_TRUE(Process({Path("broken.jpg")}, 2, progress, report));
    EXPECT_TRUE(Names(m_folder / "out").empty());
    EXPECT_THAT(progress.Messages, ElementsAre("Error occured while creating PhotoAlbum."));
    EXPECT_TRUE(report.AlbumAsked);
    EXPECT_TRUE(report.AlbumPage.empty());
    EXPECT_THAT(report.AlbumFailure, HasSubstr("Error occured while creating PhotoAlbum."));

    // No Templates folder at all: the installation is damaged.
    WritePicture(Path("p.png"), 1);
    // A missing templates folder is reported as a damaged installation and logged, while the
    // picture itself is still written.
    m_environment.TemplatesFolder = m_folder / "no-templates";
    TRecordingProgress damaged;
    EXPECT_TRUE(Process({Path("p.png")}, 1, damaged, report));
    EXPECT_THAT(damaged.Messages, ElementsAre("The installation is corrupted. Please re-install Lumetta."));
    EXPECT_THAT(Log(), HasSubstr("\tException: Template directory structure is corrupted.\r\n"));
    EXPECT_THAT(report.Written, ElementsAre(Path("out/p.png")));
}

TEST_F(ProcessPicturesTest, TheAlbumListsThePicturesWrittenInListOrderAndIsTheSameForAnyNumberOfJobs)
{
    MakeTemplates(m_folder / "Templates");
    m_parameters.CreateAlbum = true;
    m_parameters.IncludePictureInfo = true;
    m_parameters.AlbumTitle = "Trip & <friends>";
    m_parameters.ImageFormat = 1;
    std::map<std::string, std::vector<std::uint8_t>> pages[2], thumbs[2];
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        const fs::path folder = m_folder / ("jobs" + std::to_string(jobs));
        fs::create_directories(folder / "in");
        fs::create_directories(folder / "out");
        // Two pictures wanting one name, and a damaged one among them.
        std::vector<std::string> files;
        // Seeds and widths come from files.size() after each push: b.png gets 1 and 48, a.tif 2
        // and 56, a.png 4 and 72, c.png 5 and 80. broken.jpg, at position 3, is text.
        for (const char* name : {"b.png", "a.tif", "broken.jpg", "a.png", "c.png"}) {
            files.push_back((folder / "in" / name).string());
            if (std::string(name) == "broken.jpg")
                std::ofstream(files.back()) << "not a picture";
            else
                WritePicture(files.back(), static_cast<int>(files.size()), 40 + 8 * static_cast<int>(files.size()));
        }
        m_parameters.Destination = 1;
        m_parameters.DestinationPath = (folder / "out").string();
        TRecordingProgress progress;
        TBatchReport report;
        ASSERT_TRUE(Process(files, jobs, progress, report));
        EXPECT_TRUE(progress.Messages.empty());
        EXPECT_EQ(progress.Statuses.back(), "Enhancing picture 5 of 5");
        // Sorted by name for the album: a.png, a.tif, b.png, broken.jpg, c.png.
        const fs::path out = folder / "out";
        // Written follows the album's name order, not the given list. a.png comes first and takes
        // a.jpg, so a.tif gets LM-a.jpg, and the damaged file is left out.
        EXPECT_THAT(report.Written, ElementsAre((out / "a.jpg").string(), (out / "LM-a.jpg").string(),
                                                (out / "b.jpg").string(), (out / "c.jpg").string()));
        EXPECT_EQ(report.AlbumPage, (out / "index.html").string());
        EXPECT_TRUE(report.AlbumFailure.empty());
        const std::string page = ReadFileText(out / "index.html");
        // The title appears in the page exactly as given, with the ampersand and angle brackets
        // unchanged.
        EXPECT_THAT(page, HasSubstr("<title>Trip & <friends></title>"));
        const std::size_t first = page.find("href=\"a.jpg\""), second = page.find("href=\"LM-a.jpg\""),
                          third = page.find("href=\"b.jpg\""), fourth = page.find("href=\"c.jpg\"");
        // The links appear in album order. The npos check on the last one also proves every
        // earlier find was a real position, since each is smaller.
        EXPECT_TRUE(first < second && second < third && third < fourth && fourth != std::string::npos) << page;
        pages[jobs - 1] = Contents(out);
        thumbs[jobs - 1] = Contents(out / "Thumbs");
    }
    EXPECT_TRUE(pages[0] == pages[1]) << "pictures and page";
    EXPECT_TRUE(thumbs[0] == thumbs[1]) << "thumbnails";
    // One thumbnail per written picture, and none for the damaged one.
    EXPECT_EQ(thumbs[0].size(), 4u) << "one thumbnail per picture written";
}
