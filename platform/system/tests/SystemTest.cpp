/*
 * Checks the system layer through its public calls: program and memory facts, the choice of
 * temporary folder, scratch files, atomic file replacement, size-limited file reads and the
 * bookkeeping of advised address ranges. File tests use the Files fixture, which gives each run an
 * empty folder named after its process ID and removes it afterwards. Several calls set
 * process-wide test switches: injected write failures, named temporary files, a write observer and
 * the ending state after a removal. AtomicWrites' TearDown clears the named-file switch and the
 * observer, and the tests that trigger a removal resume before they finish. AtomicWrites runs its
 * tests once with unnamed temporary files and once with the named fallback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "LargeBuffers.h"
#include "SystemInfo.h"

namespace fs = std::filesystem;
using testing::StartsWith;

namespace {

class Files : public testing::Test {
protected:
    void SetUp() override
    {
        // The process ID keeps concurrent runs apart; remove_all first clears whatever an aborted
        // run left behind.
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
    // The running executable here is the test binary itself.
    EXPECT_EQ(ProgramFile().filename(), "SystemTest");
    EXPECT_EQ(ProgramFolder(), ProgramFile().parent_path());
    EXPECT_TRUE(fs::is_directory(ProgramFolder()));
}

TEST(SystemInfo, MemoryStatusIsPlausible)
{
    const TMemoryStatus status = MemoryStatus();
    // 64u << 20 is 64 MiB, only a plausibility floor.
    EXPECT_GT(status.TotalPhys, 64u << 20);
    EXPECT_LE(status.AvailPhys, status.TotalPhys);
}

// The conversions' small files go to $TMPDIR when the user named one, else to
// the session's folder in memory, else to /tmp.
TEST_F(Files, TheTemporaryFolderIsTmpdirElseTheSessionsFolderElseTmp)
{
    const fs::path session = m_folder / "session";
    fs::create_directories(session);
    const std::string missing = (m_folder / "missing").string();
    struct TCase {
        const char* Tmpdir;
        std::string Runtime;
        fs::path Expected;
    };
    // Each case gives TMPDIR (null unsets it), XDG_RUNTIME_DIR and the expected folder. An empty
    // or missing TMPDIR falls through to the session folder. An empty, missing or relative session
    // folder falls through to /tmp.
    const TCase cases[] = {
        {m_folder.c_str(), session.string(), m_folder},
        {nullptr, session.string(), session},
        {"", session.string(), session},
        {missing.c_str(), session.string(), session},
        {nullptr, "", "/tmp"},
        {nullptr, missing, "/tmp"},
        {nullptr, "relative/session", "/tmp"},
    };
    const auto put = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // The old values are copied into strings because setenv may overwrite what getenv returned.
    // The pointers are then only tested for null, so a variable that was unset is unset again.
    const char* tmpdir = std::getenv("TMPDIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string oldTmpdir = tmpdir ? tmpdir : "", oldRuntime = runtime ? runtime : "";
    for (const TCase& c : cases) {
        put("TMPDIR", c.Tmpdir);
        // Runtime is always passed as a pointer, so an empty Runtime sets the variable to an empty
        // value instead of unsetting it.
        put("XDG_RUNTIME_DIR", c.Runtime.c_str());
        EXPECT_EQ(TempFolder(), c.Expected) << (c.Tmpdir ? c.Tmpdir : "(unset)") << ", " << c.Runtime;
    }
    put("TMPDIR", tmpdir ? oldTmpdir.c_str() : nullptr);
    put("XDG_RUNTIME_DIR", runtime ? oldRuntime.c_str() : nullptr);
}

TEST_F(Files, AScratchFileLivesAsLongAsItsObjectOrUntilTheRemovalOnASignal)
{
    fs::path gone;
    {
        // The name must hold only the prefix's first three characters, then six letters or digits
        // and .tmp. The file must be new, empty, and readable and writable by its owner alone.
        const TScratchFile first(m_folder, "lmzextra");
        const TScratchFile second(m_folder, "lmz");
        gone = first.Path();
        ASSERT_FALSE(gone.empty());
        EXPECT_NE(gone, second.Path());
        EXPECT_EQ(gone.parent_path(), m_folder);
        EXPECT_THAT(gone.filename().string(), testing::MatchesRegex("lmz[A-Za-z0-9]{6}\\.tmp"));
        EXPECT_EQ(fs::file_size(gone), 0u);
        EXPECT_EQ(fs::status(gone).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Leaving the scope removes both files. A folder that does not exist gives an empty path
    // rather than an exception.
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(TScratchFile(m_folder / "missing", "lmz").Path().empty());

    // A fatal signal during a conversion: the handler's removal takes the
    // file, and no further one is made while the program ends.
    const TScratchFile pending(m_folder, "lmz");
    ASSERT_TRUE(fs::exists(pending.Path()));
    RemovePendingTemporaryFiles();
    EXPECT_FALSE(fs::exists(pending.Path()));
    // After the removal, scratch files are refused with an empty path until
    // ResumeAfterRemovalForTesting puts the program back to normal.
    EXPECT_TRUE(TScratchFile(m_folder, "lmz").Path().empty());
    ResumeAfterRemovalForTesting();
    EXPECT_FALSE(TScratchFile(m_folder, "lmz").Path().empty());
}

TEST_F(Files, AtomicWritesReplaceWholeFilesAndKeepPermissions)
{
    const fs::path file = m_folder / "settings.ini";
    // The second write must keep the mode 0640 that was set on the file the first one made.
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
    // Each injected failure must throw with a message that starts with Cannot write file, and must
    // leave the old text in place.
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
    // Only picture.bmp may remain: neither the failed writes nor the write into a missing folder
    // may leave a temporary file.
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(ReadFileBytes(m_folder / "missing"), std::runtime_error);
    EXPECT_THROW(ReadFileBytes(m_folder), std::runtime_error);
}

namespace {

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so that comparisons do not depend on the order of directory iteration.
    std::sort(names.begin(), names.end());
    return names;
}

struct TTempKind {
    const char* Name;
    bool Named;
};

// Lets gtest show a parameter by its Name in failure messages.
void PrintTo(const TTempKind& kind, std::ostream* os) { *os << kind.Name; }

class AtomicWrites : public Files, public testing::WithParamInterface<TTempKind> {
protected:
    void SetUp() override
    {
        // Files::SetUp runs first so that the folder exists. TearDown clears the switch and the
        // observer before removing the folder, so later tests start from the defaults.
        Files::SetUp();
        SetNamedTemporaryFilesForTesting(GetParam().Named);
    }
    void TearDown() override
    {
        SetNamedTemporaryFilesForTesting(false);
        SetAtomicWriteObserverForTesting({});
        Files::TearDown();
    }
};

} // namespace

TEST_P(AtomicWrites, WhileTheNewFileIsWrittenOnlyTheFallbackShowsATemporaryName)
{
    const fs::path file = m_folder / "out.jpg";
    WriteFileAtomically(file, std::string("old"));
    std::vector<std::string> during;
    // The observer runs while the new content is being written, before it replaces the old file.
    SetAtomicWriteObserverForTesting([&] { during = Listing(m_folder); });
    WriteFileAtomically(file, std::string("new"));
    EXPECT_EQ(ReadFileText(file), "new");
    EXPECT_EQ(Listing(m_folder), std::vector<std::string>{"out.jpg"});
    // With the named fallback the listing holds the old file and a hidden name built from it,
    // which sorts first because of its leading dot. Unnamed temporary files never appear in the
    // listing.
    if (GetParam().Named) {
        ASSERT_EQ(during.size(), 2u);
        EXPECT_THAT(during[0], StartsWith(".out.jpg."));
    } else {
        EXPECT_EQ(during, std::vector<std::string>{"out.jpg"});
    }
}

TEST_P(AtomicWrites, PendingTemporaryFilesAreRemovedAsASignalHandlerWould)
{
    // What a handler of SIGTERM does while a write is under way: afterwards
    // nothing but the old file is left, whatever the kind of temporary file.
    const fs::path file = m_folder / "settings.ini";
    WriteFileAtomically(file, std::string("old"));
    std::vector<std::string> after;
    // The removal runs in the middle of the write, as a SIGTERM handler would. With a named file
    // the write then fails because its file is gone, so the catch accepts either outcome.
    SetAtomicWriteObserverForTesting([&] {
        RemovePendingTemporaryFiles();
        after = Listing(m_folder);
    });
    try {
        WriteFileAtomically(file, std::string("new"));
    } catch (const std::runtime_error&) {
        // The named file is gone before it could be renamed.
    }
    EXPECT_EQ(after, std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(Listing(m_folder), std::vector<std::string>{"settings.ini"});

    // The program is ending: a write that would need a temporary name now is
    // refused, so no file appears after the removal has looked.
    SetAtomicWriteObserverForTesting({});
    // Either kind of temporary file is refused from here on, until ResumeAfterRemovalForTesting.
    EXPECT_THROW(WriteFileAtomically(file, std::string("later")), std::runtime_error);
    EXPECT_EQ(ReadFileText(file), "old");
    EXPECT_EQ(Listing(m_folder), std::vector<std::string>{"settings.ini"});
    ResumeAfterRemovalForTesting();
    WriteFileAtomically(file, std::string("next run"));
    EXPECT_EQ(ReadFileText(file), "next run");
}

TEST_P(AtomicWrites, AFailedWriteOrAMissingFolderLeavesNothing)
{
    const fs::path file = m_folder / "picture.png";
    for (long long failAfter : {0LL, 2LL}) {
        // The injected failures hit a file that does not exist yet, so nothing may be created. The
        // write at the end is expected to succeed after them.
        SetAtomicWriteFailureForTesting(failAfter);
        EXPECT_THROW(WriteFileAtomically(file, std::string("content")), std::runtime_error);
    }
    EXPECT_THROW(WriteFileAtomically(m_folder / "no" / "file", std::string("x")), std::runtime_error);
    EXPECT_TRUE(Listing(m_folder).empty());
    WriteFileAtomically(file, std::string("new file"));
    EXPECT_EQ(ReadFileText(file), "new file");
    EXPECT_EQ(Listing(m_folder), std::vector<std::string>{"picture.png"});
}

TEST_P(AtomicWrites, AReadOnlyFileIsRefusedEvenWhereTheSystemWouldAllowIt)
{
    // Run as root, the system lets every file be replaced; the mode bits are
    // the user's word.
    const struct {
        mode_t Mode;
        bool Refused;
    } cases[] = {{0444, true}, {0400, true}, {0555, true}, {0644, false}, {0200, false}, {0600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        const fs::path file = m_folder / "out.tif";
        fs::remove(file);
        WriteFileAtomically(file, std::string("old"));
        ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
        if (c.Refused) {
            EXPECT_THAT([&] { WriteFileAtomically(file, std::string("new")); },
                        testing::ThrowsMessage<std::runtime_error>(
                            testing::HasSubstr("Cannot overwrite file \"" + file.string() + "\"")));
            ::chmod(file.c_str(), 0644);
            EXPECT_EQ(ReadFileText(file), "old");
        } else {
            WriteFileAtomically(file, std::string("new"));
            struct stat info {};
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.Mode);
            ::chmod(file.c_str(), 0644);
            // 0200 has no read bit, so the mode is set back to 0644 before this read.
            EXPECT_EQ(ReadFileText(file), "new");
        }
        EXPECT_EQ(Listing(m_folder), std::vector<std::string>{"out.tif"});
    }
}

TEST_P(AtomicWrites, ALinkStaysALinkAndTheFileItPointsToIsReplaced)
{
    fs::create_directories(m_folder / "real");
    fs::create_directories(m_folder / "links");
    WriteFileAtomically(m_folder / "real" / "a.jpg", std::string("old a"));
    // relative.jpg resolves from the links folder to real/a.jpg. chain.jpg points to that link by
    // an absolute path. dangling.jpg names a file that does not exist yet.
    fs::create_symlink("../real/a.jpg", m_folder / "links" / "relative.jpg");
    fs::create_symlink(m_folder / "links" / "relative.jpg", m_folder / "links" / "chain.jpg");
    fs::create_symlink("../real/b.jpg", m_folder / "links" / "dangling.jpg");

    // The write through the chain must replace real/a.jpg and the write through the dangling link
    // must create real/b.jpg, with every link left in place.
    WriteFileAtomically(m_folder / "links" / "chain.jpg", std::string("new a"));
    WriteFileAtomically(m_folder / "links" / "dangling.jpg", std::string("new b"));

    EXPECT_TRUE(fs::is_symlink(m_folder / "links" / "relative.jpg"));
    EXPECT_TRUE(fs::is_symlink(m_folder / "links" / "chain.jpg"));
    EXPECT_TRUE(fs::is_symlink(m_folder / "links" / "dangling.jpg"));
    EXPECT_EQ(ReadFileText(m_folder / "real" / "a.jpg"), "new a");
    EXPECT_EQ(ReadFileText(m_folder / "real" / "b.jpg"), "new b");
    EXPECT_EQ(Listing(m_folder / "real"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(Listing(m_folder / "links"), (std::vector<std::string>{"chain.jpg", "dangling.jpg", "relative.jpg"}));

    // A link to a read-only file is refused like the file.
    ::chmod((m_folder / "real" / "a.jpg").c_str(), 0444);
    // The read-only refusal applies to the file that the link resolves to.
    EXPECT_THROW(WriteFileAtomically(m_folder / "links" / "relative.jpg", std::string("x")), std::runtime_error);
    ::chmod((m_folder / "real" / "a.jpg").c_str(), 0644);
    EXPECT_EQ(ReadFileText(m_folder / "real" / "a.jpg"), "new a");

    fs::create_symlink("loop2.jpg", m_folder / "links" / "loop1.jpg");
    fs::create_symlink("loop1.jpg", m_folder / "links" / "loop2.jpg");
    // Two links that name each other never resolve, so the write must throw.
    EXPECT_THROW(WriteFileAtomically(m_folder / "links" / "loop1.jpg", std::string("x")), std::runtime_error);
}

TEST_P(AtomicWrites, AHardLinkedFileIsReplacedByANewFile)
{
    const fs::path file = m_folder / "out.bmp";
    WriteFileAtomically(file, std::string("old"));
    fs::create_hard_link(file, m_folder / "other-name.bmp");
    // The name gets a new file holding the new content, so the other hard link still shows the old
    // content.
    WriteFileAtomically(file, std::string("new"));
    EXPECT_EQ(ReadFileText(file), "new");
    EXPECT_EQ(ReadFileText(m_folder / "other-name.bmp"), "old");
}

// The lambda names each instance by its Name: Unnamed or NamedFallback.
INSTANTIATE_TEST_SUITE_P(Files, AtomicWrites,
                         testing::Values(TTempKind{"Unnamed", false}, TTempKind{"NamedFallback", true}),
                         [](const testing::TestParamInfo<TTempKind>& p) { return std::string(p.param.Name); });

TEST_F(Files, ALargeFileIsReadIntoALargeBlockWithTheSameBytesAndLimits)
{
    // Sizes around the read block of 64 KB and above one huge page (2 MB).
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65535), std::size_t(65536),
                             std::size_t(65537), std::size_t(3 << 20) + 5}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = char(i * 7 + i / 251);
        const fs::path file = m_folder / "picture.jpg";
        WriteFileAtomically(file, content);
        const TByteBuffer read = ReadLargeFileBytes(file);
        ASSERT_EQ(read.size(), size);
        // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of content.
        EXPECT_TRUE(std::string(read.begin(), read.end()) == content);
        // A limit one byte below the size must throw and a limit equal to the size must read, so
        // the limit is inclusive. For size 0, size - 1 would wrap around.
        if (size > 1) {
            EXPECT_THAT([&] { ReadLargeFileBytes(file, size - 1); },
                        testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("It is larger than")));
        }
        EXPECT_EQ(ReadLargeFileBytes(file, size).size(), size);
    }
    EXPECT_THAT([&] { ReadLargeFileBytes(m_folder); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("Is a directory")));
}

TEST_F(Files, OnlyRegularFilesAreReadAndTextFilesHaveALimit)
{
    const fs::path fifo = m_folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path exact = m_folder / "exact.ini";
    WriteFileAtomically(exact, std::string(16, 'x'));
    const fs::path over = m_folder / "over.ini";
    WriteFileAtomically(over, std::string(17, 'x'));
    // FIFOs and devices are refused as not regular files, and a folder with the system's Is a
    // directory text. A limit equal to the size reads, and a limit one byte smaller throws with a
    // message naming it.
    const struct {
        fs::path File;
        std::uint64_t Limit;
        const char* Reason; // empty when the file is read
    } cases[] = {
        {fifo, NoFileSizeLimit, "It is not a regular file."},
        {"/dev/zero", NoFileSizeLimit, "It is not a regular file."},
        {"/dev/urandom", MaxTextFileBytes, "It is not a regular file."},
        {m_folder, NoFileSizeLimit, "Is a directory"},
        {exact, 16, ""},
        {over, 16, "It is larger than 16 bytes."},
        {over, 1u << 20, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        if (*c.Reason) {
            EXPECT_THAT([&] { ReadFileBytes(c.File, c.Limit); },
                        testing::ThrowsMessage<std::runtime_error>(
                            testing::AllOf(StartsWith("Cannot open file \"" + c.File.string() + "\""),
                                           testing::HasSubstr(c.Reason))));
        } else {
            EXPECT_NO_THROW(ReadFileBytes(c.File, c.Limit));
        }
    }
    const fs::path big = m_folder / "big.ini";
    WriteFileAtomically(big, std::string(MaxTextFileBytes + 1, 'x'));
    // The message states MaxTextFileBytes as 16 MB, and one byte more must already be refused.
    EXPECT_THAT([&] { ReadFileText(big, MaxTextFileBytes); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("It is larger than 16 MB.")));
}

TEST(LargeBlocks, AdvisedRangesJoinAndAreForgottenAboveTheHeapsEnd)
{
    // Ranges are half-open: Covers(399, 400) holds but Covers(400, 401) does not. A range that
    // touches another one joins it.
    TAdvisedRanges advised;
    advised.Add(100, 200);
    advised.Add(300, 400);
    advised.Add(200, 250); // touches the first: one range 100..250
    const struct {
        std::uintptr_t Begin, End;
        bool Covered;
    } before[] = {
        {100, 250, true}, {120, 130, true}, {100, 251, false}, {90, 120, false},
        {240, 310, false}, // spans the gap between two ranges
        {300, 400, true},  {399, 400, true}, {400, 401, false}, {0, 50, false},
    };
    for (const auto& c : before) {
        SCOPED_TRACE(std::to_string(c.Begin) + ".." + std::to_string(c.End));
        EXPECT_EQ(advised.Covers(c.Begin, c.End), c.Covered);
    }
    // (240, 310) overlaps both ranges, so they become one range, 100..400.
    advised.Add(240, 310); // bridges the gap: 100..400
    EXPECT_TRUE(advised.Covers(100, 400));

    // ForgetFrom cuts the ranges at the given address: 100..400 becomes 100..350, and after
    // ForgetFrom(100) nothing is left.
    advised.ForgetFrom(350); // the heap shrank to 350
    EXPECT_TRUE(advised.Covers(100, 350));
    EXPECT_FALSE(advised.Covers(340, 360));
    advised.ForgetFrom(100);
    EXPECT_FALSE(advised.Covers(100, 101));
}
