// MainWindowEnhanceBench [PICTURE] [--runs N]
//
// The real main window keeps its event loop alive while it enhances a big
// picture: TfmMain starts offscreen with a temporary registry store that names
// the built servers, loads a 24-megapixel JPEG and runs the enhance flow of the
// Result page N times (3 by default) with the default settings. For each run
// it prints the longest gap of the event loop (a 5 ms timer probe, from the
// page switch until the Result has been painted; the goal is at most 100 ms),
// the run's wall time and the CPU time of the window's thread, and what that
// thread did during the longest gap (ran, or waited for a processor).
//
// PICTURE defaults to the comparisons' build/bench-work/24mp.jpg
// (bench/compare.py makes it), else a 6000 x 4000 JPEG is made from a shared
// test photo with ImageMagick's convert in the benchmark's own work folder.

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Batchery_TLB.h"
#include "ComBase.h"
#include "Dialogs.h"
#include "LatencyProbe.h"
#include "Pixelforge_TLB.h"
#include "QtConvert.h"
#include "Registry.h"
#include "Tunewell_TLB.h"
#include "uMainWindow.h"

namespace fs = std::filesystem;

namespace {

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool Register(const CLSID& clsid, const char* library)
{
    TRegistry registry(THive::ClassesRoot);
    return registry.OpenKey("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", true)
        && registry.WriteString("", library);
}

// No news request at start: only the values up to "Check New Versions" are
// stored, and the reading of the rest stops at the first missing number.
bool StoreSettings()
{
    TRegistry registry(THive::LocalMachine);
    return registry.OpenKey("\\Software\\Lumetta", true) && registry.WriteString("Language", "English")
        && registry.WriteDWord("Check New Versions", 0);
}

// A camera-like 24-megapixel JPEG made from a shared test photo.
QString MakePicture(const QString& folder)
{
    const fs::path source = fs::path(LUMETTA_SOURCE_DIR);
    fs::path photo = source / ".." / "shared" / "testdata" / "exif" / "canon_hdr_NO.jpg";
    if (!fs::exists(photo))
        photo = source / "data" / "samples" / "landscape.jpg";
    const QString out = folder + "/24mp.jpg";
    const int exitCode = QProcess::execute(
        QStringLiteral("convert"), {ToQString(photo.string()), "-auto-orient", "-resize", "6000x4000!", "-attenuate",
                                    "0.4", "+noise", "Gaussian", "-quality", "92", "-sampling-factor", "2x2", out});
    return exitCode == 0 ? out : QString();
}

// The calling thread's time on a processor and waiting in the run queue for
// one, in seconds, from the scheduler's statistics (zeros when unreadable).
struct TSchedTimes {
    double Ran = 0;
    double Queued = 0;
};

TSchedTimes ThreadSchedTimes()
{
    TSchedTimes times;
    if (std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long ran = 0;
        unsigned long long queued = 0;
        if (std::fscanf(file, "%llu %llu", &ran, &queued) == 2)
            times = {static_cast<double>(ran) / 1e9, static_cast<double>(queued) / 1e9};
        std::fclose(file);
    }
    return times;
}

// Beside the probe: what the window thread did during the longest gap. A gap
// spent running is work on the window thread; one spent queued is a busy
// machine's scheduling; the rest the thread slept or waited for a lock.
class TGapAnatomy {
public:
    TGapAnatomy()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_longest = 0;
        m_inLongest = {};
        m_clock.start();
        m_last = 0;
        m_lastTimes = ThreadSchedTimes();
        m_timer.start();
    }
    void Stop()
    {
        Tick();
        m_timer.stop();
    }
    // Milliseconds of the longest gap that the thread ran and that it waited queued.
    double RanMs() const { return m_inLongest.Ran * 1e3; }
    double QueuedMs() const { return m_inLongest.Queued * 1e3; }

private:
    void Tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const TSchedTimes times = ThreadSchedTimes();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_inLongest = {times.Ran - m_lastTimes.Ran, times.Queued - m_lastTimes.Queued};
        }
        m_last = now;
        m_lastTimes = times;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    TSchedTimes m_lastTimes;
    TSchedTimes m_inLongest;
};

void SetFolderVariable(const char* name, const QString& folder)
{
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(name, folder.toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
    QString picture;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            picture = QString::fromLocal8Bit(argv[i]);
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "MainWindowEnhanceBench: no temporary folder\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        SetFolderVariable("XDG_RUNTIME_DIR", work.filePath("runtime"));
    SetFolderVariable("XDG_CONFIG_HOME", work.filePath("config"));
    SetFolderVariable("XDG_STATE_HOME", work.filePath("state"));
    qputenv("LUMETTA_REGISTRY", work.filePath("registry.reg").toUtf8());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumetta"));

    if (!Register(CLASS_AdjustmentPanel, TUNEWELL_PATH) || !Register(CLASS_BatcheryX, BATCHERY_PATH)
        || !Register(CLASS_ImageCleaner, PIXELFORGE_PATH) || !StoreSettings()) {
        std::fprintf(stderr, "MainWindowEnhanceBench: cannot write the temporary registry store\n");
        return 1;
    }
    if (picture.isEmpty()) {
        const QString made = QStringLiteral(LUMETTA_BENCH_WORK "/24mp.jpg");
        picture = QFile::exists(made) ? made : MakePicture(work.path());
    }
    if (picture.isEmpty() || !QFile::exists(picture)) {
        std::fprintf(stderr, "MainWindowEnhanceBench: no picture (install ImageMagick or name one)\n");
        return 1;
    }

    // A box during the benchmark is a failure of it; it is printed and answered.
    int boxes = 0;
    TDialogHookScope hook([&](const TDialogRequest& request) {
        ++boxes;
        std::fprintf(stderr, "box: %s\n", request.Text.toUtf8().constData());
        return TDialogAnswer();
    });

    TfmMain window;
    if (!window.Created()) {
        std::fprintf(stderr, "MainWindowEnhanceBench: the main window could not host its panels\n");
        return 1;
    }
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    const double loadCpu = ThreadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    if (!window.LoadPicture(picture))
        return 1;
    std::printf("picture: %s\nload: %.2f s (window thread CPU %.2f s)\n", picture.toUtf8().constData(),
                static_cast<double>(clock.nsecsElapsed()) / 1e9, ThreadCpuSeconds() - loadCpu);

    TLatencyProbe probe(nullptr, 5);
    TGapAnatomy anatomy;
    std::vector<double> gaps;
    for (int run = 1; run <= runs; ++run) {
        window.acViewOriginalExecute();
        QTest::qWait(200);
        window.SetPanelModified(true);
        const int before = window.EnhanceRuns;

        const double cpu = ThreadCpuSeconds();
        clock.restart();
        probe.Start();
        anatomy.Start();
        window.acViewResultExecute();
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        // The Result's first paint belongs to the run as the user sees it.
        QTest::qWait(150);
        probe.Stop();
        anatomy.Stop();
        const double cpuUsed = ThreadCpuSeconds() - cpu;

        if (window.EnhanceRuns != before + 1 || !window.HasResult || window.ActiveView != 1) {
            std::fprintf(stderr, "MainWindowEnhanceBench: run %d did not complete (runs %d, result %d, page %d)\n",
                         run, window.EnhanceRuns - before, int{window.HasResult}, window.ActiveView);
            return 1;
        }
        gaps.push_back(probe.LongestGapMs());
        std::printf("run %d: enhance %.2f s, window thread CPU %.2f s, longest event-loop gap %.1f ms (%d ticks; in "
                    "the longest gap the window thread ran %.1f ms and waited %.1f ms for a processor)\n",
                    run, wall, cpuUsed, probe.LongestGapMs(), probe.Ticks(), anatomy.RanMs(), anatomy.QueuedMs());
    }
    std::sort(gaps.begin(), gaps.end());
    std::printf("longest event-loop gap: median %.1f ms, worst %.1f ms (goal: at most 100 ms)\n",
                gaps[gaps.size() / 2], gaps.back());
    return boxes == 0 ? 0 : 1;
}
