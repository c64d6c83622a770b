#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FileUtils.h"
#include "SystemInfo.h"

namespace fs = std::filesystem;
using testing::StartsWith;

namespace {

class Files : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("systemtest-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

} // namespace

TEST(SystemInfo, ProgramFolderIsTheExecutablesFolder)
{
    EXPECT_EQ(ProgramFile().filename(), "SystemTest");
    EXPECT_EQ(ProgramFolder(), ProgramFile().parent_path());
    EXPECT_TRUE(fs::is_directory(ProgramFolder()));
}

TEST(SystemInfo, MemoryStatusIsPlausible)
{
    const TMemoryStatus status = MemoryStatus();
    EXPECT_GT(status.TotalPhys, 64u << 20);
    EXPECT_LE(status.AvailPhys, status.TotalPhys);
}

TEST_F(Files, TemporaryNamesAreNewEmptyFilesWithThePrefix)
{
    const fs::path first = UniqueTempFileName(m_folder, "lmzextra");
    const fs::path second = UniqueTempFileName(m_folder, "lmz");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), m_folder);
    EXPECT_THAT(first.filename().string(), StartsWith("lmz"));
    EXPECT_EQ(first.extension(), ".tmp");
    EXPECT_EQ(fs::file_size(first), 0u);
    EXPECT_TRUE(UniqueTempFileName(m_folder / "missing", "lmz").empty());
}

TEST_F(Files, AtomicWritesReplaceWholeFilesAndKeepPermissions)
{
    const fs::path file = m_folder / "settings.ini";
    WriteFileAtomically(file, std::string("first"));
    ::chmod(file.c_str(), 0640);
    WriteFileAtomically(file, std::string("second"));
    EXPECT_EQ(ReadFileText(file), "second");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(Files, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const fs::path file = m_folder / "picture.bmp";
    WriteFileAtomically(file, std::string("old content"));
    for (long long failAfter : {0LL, 3LL}) {
        SetAtomicWriteFailureForTesting(failAfter);
        EXPECT_THAT([&] { WriteFileAtomically(file, std::string("new content that is longer")); },
                    testing::ThrowsMessage<std::runtime_error>(StartsWith("Cannot write file")));
        EXPECT_EQ(ReadFileText(file), "old content");
    }
    EXPECT_THROW(WriteFileAtomically(m_folder / "no" / "file", std::string("x")), std::runtime_error);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder))
        ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(ReadFileBytes(m_folder / "missing"), std::runtime_error);
    EXPECT_THROW(ReadFileBytes(m_folder), std::runtime_error);
}
