// The main of every widget test program: a QApplication on the offscreen
// platform with a private runtime folder, so that the tests (and CTest's
// listing of them at build time) run without a display and without Qt's
// warning about a missing runtime folder. Set QT_QPA_PLATFORM or
// XDG_RUNTIME_DIR to use others.

#include <QApplication>

#include <filesystem>
#include <system_error>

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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UsePrivateRuntimeFolder();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
