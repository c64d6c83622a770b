// The main of every widget test program: a QApplication on the offscreen
// platform with a private runtime folder, so that the tests (and CTest's
// listing of them at build time) run without a display and without Qt's
// warning about a missing runtime folder. Set QT_QPA_PLATFORM or
// XDG_RUNTIME_DIR to use others.

#include <QApplication>
#include <QThreadPool>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define LUMETTA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMETTA_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef LUMETTA_ADDRESS_SANITIZER
// Read by LeakSanitizer at the end of every run of a widget test program
// (CTest's listing at build time included): the font caches of fontconfig and
// Qt, built once per process and never freed, are not ours to free; nor is
// what the session bus library keeps for the process when a test runs on a
// real X display. Nothing of ours is named here.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:QFontconfigDatabase\n"
           "leak:QFontDatabase\n"
           "leak:QFontEngineFT\n";
}
#endif

namespace {

void UsePrivateRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const std::filesystem::path folder = LUMETTA_TEST_RUNTIME_DIR;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Qt refuses a runtime folder that others may enter.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    if (!error)
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.string()));
}

bool PooledThreadsLeft()
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "Thread (pooled)")
            return true;
    }
    return false;
}

// Qt's shared thread pool (it scales pictures, among others) is ended before
// the program ends. Left to the end, its threads are joined on the way out,
// and one still leaving when LeakSanitizer looks has its thread data counted
// as lost (152 bytes, reported from inside Qt). A joined thread takes a moment
// more to be gone.
void EndSharedThreads()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 100 && PooledThreadsLeft(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UsePrivateRuntimeFolder();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    EndSharedThreads();
    return result;
}
