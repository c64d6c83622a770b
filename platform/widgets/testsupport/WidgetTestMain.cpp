// The main of every widget test program: a QApplication on the offscreen
// platform with a private runtime folder, so that the tests (and CTest's
// listing of them at build time) run without a display and without Qt's
// warning about a missing runtime folder. Set QT_QPA_PLATFORM or
// XDG_RUNTIME_DIR to use others.

#include <QApplication>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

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
