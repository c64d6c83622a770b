/*
 * Tests the image-cleaning object through its interfaces: starting a run on an encoded picture,
 * polling or waiting for its percentage, ending it for the result, and what happens when runs
 * fail, overlap, are replaced or outlive their object. A step observer installed for each test
 * records every step a worker reaches and can block workers at one chosen step, so a test can
 * inspect a run midway and then let it go. All state the observer shares with the tests sits
 * behind one mutex and one condition variable. Results are checked against the input picture, the
 * log file's messages and the error information each failing call leaves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "FileUtils.h"
#include "SamePixels.h"
#include "Registry.h"
#include "SystemInfo.h"
#include "uImageCleaner.h"
#include "uLogging.h"
#include "uMarshalling.h"
#include "uParallel.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// ---------------------------------------------------------------- watching and holding runs

struct TObserved {
    // The step index the worker reports, 0 to 9 in these runs; Progress and Status are read from
    // the run at that moment, so each record pairs a step with the percentage and text shown then.
    int Step;
    std::int32_t Progress;
    WideString Status;
    friend bool operator==(const TObserved&, const TObserved&) = default;
};

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<TObserved> g_observed;
int g_holdAtStep = -1; // the worker waits at this step until released
// Workers that reached the hold step since the last HoldRunsAt; WaitUntilHeld waits on this count.
int g_heldRuns = 0;

// Runs on the worker thread at each step. It records before blocking, so a held run's step is
// already in g_observed when WaitUntilHeld returns. A held worker sleeps until g_holdAtStep is
// negative and a notify wakes it; only ReleaseRuns notifies, so HoldRunsAt(-1) alone leaves held
// workers blocked.
void Observer(TCleaningThread& run, int step)
{
    std::unique_lock<std::mutex> guard(g_lock);
    g_observed.push_back({step, run.Progress(), run.StatusText()});
    if (step == g_holdAtStep) {
        ++g_heldRuns;
        g_changed.notify_all();
        g_changed.wait(guard, [] { return g_holdAtStep < 0; });
    }
}

// Resets the count too, so WaitUntilHeld counts only workers that reach the new step afterwards.
void HoldRunsAt(int step)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_holdAtStep = step;
    g_heldRuns = 0;
}

void WaitUntilHeld(int runs)
{
    std::unique_lock<std::mutex> guard(g_lock);
    // The 30-second limit turns a run that never reaches the step into a failure instead of a
    // hang; the ASSERT ends only this helper, not the calling test.
    ASSERT_TRUE(g_changed.wait_for(guard, std::chrono::seconds(30), [&] { return g_heldRuns >= runs; }));
}

void ReleaseRuns()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Any negative value satisfies the wait predicate in Observer, and the notify wakes every held
    // worker at once.
    g_holdAtStep = -1;
    g_changed.notify_all();
}

// ---------------------------------------------------------------- pictures and texts

TBitmap Picture(int width, int height)
{
    // Each channel byte is 37x + 11y + 80c modulo 256; pixel (1,2) gets 59, 139 and 219.
    // Neighbouring pixels differ, so SamePixels notices a lost or moved pixel.
    TBitmap picture(width, height, pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(37 * x + 11 * y + 80 * c);
    return picture;
}

Variant Encoded(const TBitmap& picture)
{
    Variant v;
    EncodeBitmap(picture, v);
    return v;
}


// A parameter text with every step off, then changed by change.
WideString Settings(void (*change)(TParameters&) = nullptr)
{
    TParameters p;
    // With every step off a run leaves the pixels as they were, so results can be compared with
    // the input picture itself.
    p.UseResizeWidth = p.UseResizeHeight = p.UseAutoRotate = p.UseLevelAdjustment = p.ApplyVignette = false;
    p.BoostSaturation = p.ApplySharpen = p.RemoveNoise = p.RevealShadows = p.AddCaption = p.AddFrame = false;
    if (change)
        change(p);
    return p.ToText(psBoth);
}

// Indexed by step: the status a run shows when the observer sees that step, so step 3, at 30
// percent, reads "Resizing".
const WideString EnglishSteps[] = {u"Please Wait...",      u"Adjusting levels",  u"Removing noise",
                                   u"Resizing",            u"Autorotating",      u"Color saturation",
                                   u"Bringing up shadows", u"Applying vignette", u"Sharpening",
                                   u"Adding frame and caption"};

// ---------------------------------------------------------------- the object

TComPtr<IImageCleaner> NewCleaner()
{
    TComPtr<IImageCleaner> cleaner;
    auto* object = new TImageCleaner();
    EXPECT_EQ(object->QueryInterface(IID_IImageCleaner, cleaner.Receive()), S_OK);
    // The Release after QueryInterface leaves the returned pointer as the object's owner, so the
    // object goes away when the pointer does.
    object->Release();
    return cleaner;
}

std::int32_t WaitForCompletion(IImageCleaner& cleaner)
{
    // Polls every millisecond for at most 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int32_t percentage = 0;
    WideString status;
    while (std::chrono::steady_clock::now() < deadline) {
        // Stops at the first failing call as well, so the caller gets the last percentage read; a
        // result below 100 means the run failed to finish in time.
        if (cleaner.CleaningStatus(&percentage, &status) != S_OK || percentage >= 100)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return percentage;
}

TBitmap Result(IImageCleaner& cleaner)
{
    Variant result;
    // The error text is streamed only when the expectation fails.
    EXPECT_EQ(cleaner.EndCleaning(&result), S_OK) << ErrorMessage(E_UNEXPECTED);
    TBitmap picture;
    // A failed EndCleaning leaves no byte array, so the picture stays empty and the caller's
    // SamePixels check fails as well.
    if (result.IsByteArray())
        DecodeBitmap(result, picture);
    return picture;
}

// The last failure's text, which the caller sees as the error's message.
std::string LastError()
{
    TErrorInfo info;
    if (!GetErrorInfo(info))
        return "(no error information)";
    // Every failure must be reported for IImageCleaner, from the Pixelforge.ImageCleaner ProgID,
    // with no help context.
    EXPECT_EQ(info.Interface, IID_IImageCleaner);
    EXPECT_EQ(info.Source, u"Pixelforge.ImageCleaner");
    EXPECT_EQ(info.HelpContext, 0u);
    return WideToUtf8(info.Description);
}

// The messages of the log file, without the time and memory in front.
std::vector<std::string> LogMessages()
{
    const std::string text = ReadFileText(LogFileName());
    std::vector<std::string> messages;
    std::size_t start = 0;
    while (start < text.size()) {
        // A line is "<stamp>\tPhys Memory: ... KB\t<message>\r\n"; a message may hold CR LF itself.
        const std::size_t memory = text.find("\tPhys Memory: ", start);
        // Searching from memory + 1 finds the tab that ends the memory field, so the message
        // starts just after it.
        const std::size_t tab = text.find('\t', memory + 1);
        std::size_t next = text.find("\tPhys Memory: ", tab);
        // With no later entry the message ends before the file's final CR LF; otherwise the last
        // CR LF before the next entry's memory field ends it, which keeps line breaks inside a
        // message, as in the parameters entry that starts with one.
        std::size_t end = next == std::string::npos ? text.size() - 2 : text.rfind("\r\n", next);
        messages.push_back(text.substr(tab + 1, end - tab - 1));
        // Skips the CR LF, so the next search starts at the following entry's stamp.
        start = end + 2;
    }
    return messages;
}

class Cleaning : public testing::Test {
protected:
    void SetUp() override
    {
        // A fresh log for each test, so LogMessages sees only this test's entries.
        ASSERT_TRUE(CreateLogFile());
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_observed.clear();
        }
        HoldRunsAt(-1);
        SetStepObserverForTesting(&Observer);
    }
    void TearDown() override
    {
        // Releases held workers first so they can finish, then waits up to 60 seconds (6000 times
        // 10 ms) until ReclaimForgottenRuns reports the runs of replaced or released objects
        // reclaimed.
        ReleaseRuns();
        SetStepObserverForTesting(nullptr);
        for (int i = 0; i < 6000 && !ReclaimForgottenRuns(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fs::remove(LogFileName());
    }
};

} // namespace

// With no run both calls fail with E_UNEXPECTED and a message named after the call, and each
// clears its output first: the status text and the variant's byte array.
TEST_F(Cleaning, WithoutARunStatusAndEndFail)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    std::int32_t percentage = -1;
    WideString status = u"old";
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), E_UNEXPECTED);
    EXPECT_THAT(LastError(), StartsWith("CleaningStatus: no picture is being cleaned"));
    EXPECT_TRUE(status.empty());

    Variant result = Variant::ByteArray({1, 2, 3});
    EXPECT_EQ(cleaner->EndCleaning(&result), E_UNEXPECTED);
    EXPECT_THAT(LastError(), StartsWith("EndCleaning: no picture is being cleaned"));
    EXPECT_TRUE(result.IsEmpty()) << "the variant is emptied first";
}

TEST_F(Cleaning, AHostSetsTheEngineThreadsThroughTheSecondInterface)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    TComPtr<IEngineThreads> threads;
    ASSERT_EQ(cleaner->QueryInterface(IID_IEngineThreads, threads.Receive()), S_OK);
    // 0 restores the default, read next as the expected count for the last case.
    ASSERT_EQ(threads->SetThreadCount(0), S_OK);
    const int before = EngineThreadCount(); // the default
    struct Case {
        std::int32_t threads;
        HRESULT result;
        int count; // EngineThreadCount() afterwards
    };
    // Counts 1 to 256 are taken; -1 and 257 fail with E_INVALIDARG and leave the count the case
    // before set; 0 brings back the default.
    const Case cases[] = {
        {3, S_OK, 3}, {-1, E_INVALIDARG, 3}, {257, E_INVALIDARG, 3}, {256, S_OK, 256}, {1, S_OK, 1}, {0, S_OK, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threads);
        EXPECT_EQ(threads->SetThreadCount(c.threads), c.result);
        EXPECT_EQ(EngineThreadCount(), c.count);
    }
}

TEST_F(Cleaning, AHostWaitsForTheNextPercentageThroughTheThirdInterface)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    TComPtr<IRunProgress> waiter;
    ASSERT_EQ(cleaner->QueryInterface(IID_IRunProgress, waiter.Receive()), S_OK);
    // Waiting fails while the object has no run.
    EXPECT_EQ(waiter->WaitForProgress(0, 0), E_UNEXPECTED) << "no run yet";

    // Held at step 3, the run stays at 30 percent through all the cases below.
    HoldRunsAt(3);
    ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u"English"), S_OK);
    WaitUntilHeld(1);
    struct Case {
        std::int32_t seen, timeout;
        HRESULT result;
    };
    // Timeouts outside 0 to 10000 ms fail. With progress stuck at 30, a wait for more than 30
    // still returns S_OK when its 0 or 1 ms pass, so a timeout is no error; a wait past 20
    // succeeds with 30 already reached.
    const Case cases[] = {
        {30, -1, E_INVALIDARG}, {30, 10001, E_INVALIDARG}, {30, 0, S_OK}, {30, 1, S_OK}, {20, 10000, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seen << " " << c.timeout);
        EXPECT_EQ(waiter->WaitForProgress(c.seen, c.timeout), c.result);
    }

    // A host waiting at 30 is woken when the run goes on.
    HRESULT waited = E_FAIL;
    // The host thread blocks waiting past 30; releasing the run moves it on, which must end the
    // wait with S_OK well inside its 10 seconds.
    std::thread host([&] { waited = waiter->WaitForProgress(30, 10000); });
    ReleaseRuns();
    host.join();
    EXPECT_EQ(waited, S_OK);
    std::int32_t percentage = -1;
    WideString status;
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_GT(percentage, 30);
    EXPECT_EQ(WaitForCompletion(*cleaner), 100);
}

TEST_F(Cleaning, EndCleaningWaitsForOneHundredAndThenEndsTheRun)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    HoldRunsAt(3);
    const Variant picture = Encoded(Picture(5, 4));
    ASSERT_EQ(cleaner->StartCleaning(Settings(), picture, 1, u"English"), S_OK);
    WaitUntilHeld(1);
    // StartCleaning takes a const variant and leaves its bytes to the caller.
    EXPECT_TRUE(picture.IsByteArray()) << "the caller's array is left as it was";

    std::int32_t percentage = -1;
    WideString status;
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_EQ(percentage, 30);
    EXPECT_EQ(status, u"Resizing");
    Variant result = Variant::ByteArray({1});
    // Before 100 percent EndCleaning fails with "Still cleaning..." yet still empties the variant.
    EXPECT_EQ(cleaner->EndCleaning(&result), E_UNEXPECTED);
    EXPECT_EQ(LastError(), "Still cleaning...");
    EXPECT_TRUE(result.IsEmpty());

    ReleaseRuns();
    EXPECT_EQ(WaitForCompletion(*cleaner), 100);
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_EQ(percentage, 100);
    // Every step is off, so the result is the input picture.
    EXPECT_TRUE(SamePixels(Result(*cleaner), Picture(5, 4)));

    // The run is over: the object is back to having none.
    EXPECT_EQ(cleaner->EndCleaning(&result), E_UNEXPECTED);
    EXPECT_THAT(LastError(), StartsWith("EndCleaning: no picture is being cleaned"));
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), E_UNEXPECTED);
    EXPECT_THAT(LastError(), StartsWith("CleaningStatus: no picture is being cleaned"));
}

TEST_F(Cleaning, AFailedStartLeavesAnUnstartedRunThatANewStartReplaces)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    // Halving the encoded bytes cuts the picture short, so decoding it fails.
    TByteBuffer bytes = Encoded(Picture(5, 4)).TakeBytes();
    bytes.resize(bytes.size() / 2);
    EXPECT_EQ(cleaner->StartCleaning(Settings(), Variant::ByteArray(bytes), 1, u""), E_UNEXPECTED);
    EXPECT_THAT(LastError(), StartsWith("Bitmap image is not valid"));
    EXPECT_EQ(cleaner->StartCleaning(Settings(), Variant(), 1, u""), E_UNEXPECTED);
    EXPECT_EQ(LastError(), "Variant is not an array");

    std::int32_t percentage = -1;
    WideString status = u"old";
    // A failed start still leaves a run that reports 0 percent and no text but never finishes, so
    // EndCleaning keeps failing until the next start replaces it.
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_EQ(percentage, 0);
    EXPECT_TRUE(status.empty());
    Variant result;
    EXPECT_EQ(cleaner->EndCleaning(&result), E_UNEXPECTED);
    EXPECT_EQ(LastError(), "Still cleaning...");

    ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(2, 3)), 1, u""), S_OK);
    EXPECT_EQ(WaitForCompletion(*cleaner), 100);
    EXPECT_TRUE(SamePixels(Result(*cleaner), Picture(2, 3)));
}

TEST_F(Cleaning, ASecondStartForgetsTheFirstRunWhichWorksOnToItsEnd)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    HoldRunsAt(2);
    ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u""), S_OK);
    WaitUntilHeld(1);
    // The first run is working; a second start forgets it.
    HoldRunsAt(-1);
    HoldRunsAt(2);
    ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(7, 2)), 1, u""), S_OK);
    WaitUntilHeld(1);
    // The forgotten first run is blocked in the observer, so it cannot be reclaimed and the
    // library must stay loaded.
    EXPECT_FALSE(ReclaimForgottenRuns()) << "the forgotten run still works";
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    // Wakes both runs; only the second belongs to the object now.
    ReleaseRuns();

    EXPECT_EQ(WaitForCompletion(*cleaner), 100);
    EXPECT_TRUE(SamePixels(Result(*cleaner), Picture(7, 2)));
    // And a finished run is forgotten the same way.
    ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u""), S_OK);
    EXPECT_EQ(WaitForCompletion(*cleaner), 100);
    ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(3, 3)), 1, u""), S_OK);
    EXPECT_EQ(WaitForCompletion(*cleaner), 100);
    EXPECT_TRUE(SamePixels(Result(*cleaner), Picture(3, 3)));
}

TEST_F(Cleaning, ReleasingTheObjectForgetsItsRunAndTheLibraryStaysUntilItEnds)
{
    // Set before the object exists, so the run blocks at step 5.
    HoldRunsAt(5);
    {
        TComPtr<IImageCleaner> cleaner = NewCleaner();
        ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u""), S_OK);
        WaitUntilHeld(1);
    }
    // Leaving the scope released the only pointer; the held run survives it and keeps the library
    // from unloading.
    EXPECT_FALSE(ReclaimForgottenRuns());
    EXPECT_EQ(ServerCanUnloadNow(), S_FALSE);
    ReleaseRuns();
    for (int i = 0; i < 6000 && !ReclaimForgottenRuns(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
    // The forgotten run went through to its end.
    std::lock_guard<std::mutex> guard(g_lock);
    ASSERT_FALSE(g_observed.empty());
    // The last record is step 9, so the run finished every step after its object was gone.
    EXPECT_EQ(g_observed.back().Step, 9);
}

TEST_F(Cleaning, WithEveryStepOffTheRunWalksAllStepTextsAndLogsOnlyItsFrame)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    const WideString settings = Settings();
    ASSERT_EQ(cleaner->StartCleaning(settings, Encoded(Picture(5, 4)), 1, u"English"), S_OK);
    ASSERT_EQ(WaitForCompletion(*cleaner), 100);
    EXPECT_TRUE(SamePixels(Result(*cleaner), Picture(5, 4)));

    std::vector<TObserved> expected;
    // Every step is observed once, at ten percent per step.
    for (int step = 0; step <= 9; ++step)
        expected.push_back({step, 10 * step, EnglishSteps[step]});
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EXPECT_EQ(g_observed, expected);
    }
    // Only the parameters block, the start line with the picture's size and the final line are
    // logged; steps that are off write nothing.
    EXPECT_THAT(LogMessages(), ElementsAre("\r\nSet Parameters:\r\n" + WideToUtf8(settings) + "\r\n------------------------",
                                           "Start Processing. Bitmap size: 5x4", "Completed"));
}

TEST_F(Cleaning, AFailingStepEndsTheRunWithItsStatusAndThePictureSoFar)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    // RevealShadows on with ShadowsLevel 0 makes the run fail at that step.
    ASSERT_EQ(cleaner->StartCleaning(Settings([](TParameters& p) {
                                         p.RevealShadows = true;
                                         p.ShadowsLevel = 0;
                                     }), Encoded(Picture(5, 4)), 1,
                                     u""),
              S_OK);
    ASSERT_EQ(WaitForCompletion(*cleaner), 100);
    std::int32_t percentage = 0;
    WideString status;
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), S_OK);
    // The status keeps the failing step's text rather than the finished one, while the percentage
    // still reaches 100.
    EXPECT_EQ(status, u"Bringing up shadows");
    EXPECT_TRUE(SamePixels(Result(*cleaner), Picture(5, 4)));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Steps 0 to 5 were observed before the failing one, the last at 50 percent.
        ASSERT_EQ(g_observed.size(), 6u) << "steps 1 to 5 were done";
        EXPECT_EQ(g_observed.back().Progress, 50);
    }
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 3u);
    // The third log entry is the failure, naming the thread and the step.
    EXPECT_THAT(log[2], StartsWith("Exception (CleaningThread): RevealShadows: "));
}

TEST_F(Cleaning, StatusTextsComeInTheRunsLanguageEvenWhenRunsOverlap)
{
    // Step 4 is the autorotate step, so both runs are held showing its text.
    HoldRunsAt(4);
    TComPtr<IImageCleaner> german = NewCleaner();
    TComPtr<IImageCleaner> english = NewCleaner();
    ASSERT_EQ(german->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u"deutsch"), S_OK);
    ASSERT_EQ(english->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u"English"), S_OK);
    // Both runs are held at once, so their texts come from overlapping runs.
    WaitUntilHeld(2);
    std::int32_t percentage = 0;
    WideString status;
    EXPECT_EQ(german->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_EQ(status, u"Automatisches Drehen");
    EXPECT_EQ(english->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_EQ(status, u"Autorotating");
    ReleaseRuns();
    ASSERT_EQ(WaitForCompletion(*german), 100);
    EXPECT_EQ(german->CleaningStatus(&percentage, &status), S_OK);
    // The German finished text, where an English run ends with "Completed".
    EXPECT_EQ(status, u"Fertig");
    ASSERT_EQ(WaitForCompletion(*english), 100);

    // A name that matches no language keeps the language selected before.
    ASSERT_EQ(german->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u"Deutsch"), S_OK);
    ASSERT_EQ(WaitForCompletion(*german), 100);
    // "Klingon" matches no language, so the status afterwards is still German.
    ASSERT_EQ(german->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u"Klingon"), S_OK);
    ASSERT_EQ(WaitForCompletion(*german), 100);
    EXPECT_EQ(german->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_EQ(status, u"Fertig");
}

TEST_F(Cleaning, ALanguageFileThatBecameInvalidRefusesTheStart)
{
    const fs::path file = ProgramFolder() / "Zerbrochen.lng";
    const std::string good = ReadFileText(file);
    // Reads the language list now, while the file is still valid, so the damaged file is met only
    // when the run loads it.
    Locale(); // the language list is read while the file is still good
    WriteFileAtomically(file, std::string("damaged\r\n4242\r\nZerbrochen\r\n0\r\n3\r\n"));
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    const HRESULT hr = cleaner->StartCleaning(Settings(), Encoded(Picture(5, 4)), 1, u"Zerbrochen");
    const std::string message = LastError();
    // Restored before the checks, so a failed expectation still leaves the file as it was.
    WriteFileAtomically(file, good);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(message, "Invalid Language File");
}

TEST_F(Cleaning, TheEngineLibraryCleansThroughTheComponentLayer)
{
    // A folder per process, removed at the end.
    const fs::path folder = fs::temp_directory_path() / ("cleaning-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("LUMETTA_REGISTRY", (folder / "registry.reg").c_str(), 1);
    {
        TComPtr<IImageCleaner> cleaner;
        // The registry file in the new folder holds no class entry yet, so creation fails as
        // unregistered.
        EXPECT_EQ(CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive()),
                  REGDB_E_CLASSNOTREG);
        TRegistry registry(THive::ClassesRoot);
        // The class's InprocServer32 key with the library path as its default value is what lets
        // CoCreateInstance find and load the library.
        ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(CLASS_ImageCleaner) + "\\InprocServer32", true));
        ASSERT_TRUE(registry.WriteString("", PIXELFORGE_PATH));
        ASSERT_EQ(CoCreateInstance(CLASS_ImageCleaner, nullptr, IID_IImageCleaner, cleaner.Receive()), S_OK);
        ASSERT_EQ(cleaner->StartCleaning(Settings(), Encoded(Picture(6, 5)), 1, u"English"), S_OK);
        ASSERT_EQ(WaitForCompletion(*cleaner), 100);
        EXPECT_TRUE(SamePixels(Result(*cleaner), Picture(6, 5)));
        Variant none;
        EXPECT_EQ(cleaner->EndCleaning(&none), E_UNEXPECTED);
        // ErrorMessage gives the last failure's text, the same as the error information.
        EXPECT_THAT(ErrorMessage(E_UNEXPECTED), StartsWith("EndCleaning: no picture is being cleaned"));
    }
    // With the object released, CoFreeUnusedLibraries must return 1, which needs the library's
    // DllCanUnloadNow to allow it.
    EXPECT_EQ(CoFreeUnusedLibraries(), 1);
    ::unsetenv("LUMETTA_REGISTRY");
    fs::remove_all(folder);
}

TEST_F(Cleaning, WithEveryStepOnEachStepRunsAndIsLoggedInOrder)
{
    TComPtr<IImageCleaner> cleaner = NewCleaner();
    const WideString settings = Settings([](TParameters& p) {
        // Starts from the defaults, so every step runs, rather than from Settings' all-off
        // parameters.
        p = TParameters();
        p.AddCaption = true;
        p.Caption = "Lumetta";
        p.ResizeWidth = 40;
        p.ResizeHeight = 30;
    });
    ASSERT_EQ(cleaner->StartCleaning(settings, Encoded(Picture(64, 48)), 6, u"English"), S_OK);
    ASSERT_EQ(WaitForCompletion(*cleaner), 100);
    std::int32_t percentage = 0;
    WideString status;
    EXPECT_EQ(cleaner->CleaningStatus(&percentage, &status), S_OK);
    EXPECT_EQ(status, u"Completed");
    // 64 x 48 into 40 x 30, turned a quarter (orientation 6), framed by 2 x 22 each way.
    const TBitmap result = Result(*cleaner);
    // 64x48 resized to 40x30, turned a quarter to 30x40, then 22 added on each side: 74x84.
    EXPECT_EQ(result.Width(), 30 + 44);
    EXPECT_EQ(result.Height(), 40 + 44);

    std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 2u);
    // Drops the parameters block and the start line, leaving one entry per step and the final one.
    log.erase(log.begin(), log.begin() + 2); // the parameters and the start line
    EXPECT_THAT(log, ElementsAre("Adjusted levels", "Removed noise", "Resized", "Autorotated", "Color Saturated",
                                 "Shadows Revealed", "Vignette applied", "Sharpened", "Frame Added", "Completed"));
    std::lock_guard<std::mutex> guard(g_lock);
    // Ten records, one per step, with progress 0, 10, up to 90.
    ASSERT_EQ(g_observed.size(), 10u);
    for (int step = 0; step <= 9; ++step)
        EXPECT_EQ(g_observed[std::size_t(step)].Progress, 10 * step);
}

TEST_F(Cleaning, TheFrameAloneEnlargesThePictureTheCaptionAloneDoesNot)
{
    struct Case {
        void (*change)(TParameters&);
        int width, height;
    };
    const Case cases[] = {
        {[](TParameters& p) {
             p.AddFrame = true;
             // A frame of 20 by 10 adds 22 on each side horizontally and 12 vertically: 9 + 44 by
             // 7 + 24.
             p.FrameWidth = 20;
             p.FrameHeight = 10;
         },
         9 + 44, 7 + 24},
        {[](TParameters& p) {
             p.AddCaption = true;
             p.Caption = "x";
             // A caption at placement 0 with no frame leaves the 9x7 size unchanged.
             p.CaptionPlacement = 0;
         },
         9, 7},
    };
    for (const Case& c : cases) {
        TComPtr<IImageCleaner> cleaner = NewCleaner();
        ASSERT_EQ(cleaner->StartCleaning(Settings(c.change), Encoded(Picture(9, 7)), 1, u""), S_OK);
        ASSERT_EQ(WaitForCompletion(*cleaner), 100);
        const TBitmap result = Result(*cleaner);
        EXPECT_EQ(result.Width(), c.width);
        EXPECT_EQ(result.Height(), c.height);
    }
}
