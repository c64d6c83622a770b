// The start-up report: its number formats, its layout from fixed facts, the
// facts the system gives, and a log that cannot be written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "SystemInfo.h"
#include "uStartupReport.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// One environment variable for one scope, the old value put back after.
class TEnvironmentVariable {
public:
    // Saves the earlier value, if there is one, before overwriting the variable.
    TEnvironmentVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts the saved value back, or removes the variable if it did not exist before.
    ~TEnvironmentVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // The pointer is kept as given, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    // Empty means the variable was unset when the object was made.
    std::optional<std::string> m_old;
};

class ReportFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps test programs running at the same time apart,
        // and the removal clears what an aborted earlier run left behind.
        m_folder = fs::temp_directory_path() / ("startupreport-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static std::string ReadAll(const fs::path& file)
    {
        // Binary mode keeps the report's CRLF line ends exactly as written.
        std::ifstream stream(file, std::ios::binary);
        std::stringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    fs::path m_folder;
};

// Memory figures are given in bytes and shown in kilobytes of 1024 bytes.
constexpr std::uint64_t KB = 1024;

} // namespace

TEST(FormatThousands, RoundsToWholeNumbersAndGroupsByThree)
{
    struct Case {
        double value;
        const char* separator;
        const char* expected;
    };
    // Zero, and anything rounding to zero, gives an empty text rather than "0". Halves round to
    // even, so 0.5 gives 0, 1.5 and 2.5 give 2, and 999.5 gives 1000, then grouped as "1,000". A
    // separator may be several bytes long, and values beyond 32 bits still group correctly.
    const Case cases[] = {
        {0, ",", ""},          {0.4, ",", ""},         {0.5, ",", ""}, // halves to even: 0
        {1.5, ",", "2"},       {2.5, ",", "2"},        {999, ",", "999"},
        {999.5, ",", "1,000"}, {1000, ",", "1,000"},   {123456, ",", "123,456"},
        {1048576, ",", "1,048,576"}, {1048576, ".", "1.048.576"}, {1048576, "\u202f", "1\u202f048\u202f576"},
        {1234567890123.0, "'", "1'234'567'890'123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " with '" << c.separator << "'");
        EXPECT_EQ(FormatThousands(c.value, c.separator), c.expected);
    }
}

TEST(MemoryReport, SevenLinesInKilobytesAndNoDigitsForZero)
{
    // Each value is divided by 1024: 1023 bytes is 0.999 KB and rounds to 1, while 2048.5 KB
    // rounds to the even 2048. A zero figure leaves nothing between the label and "KB", and a
    // memory load of zero gives "Used: %". Lines are joined by CRLF, with none after the last.
    // Total virtual below available shows that the figures are not cross-checked.
    TFullMemoryStatus status;
    status.AvailPhys = 0;
    status.TotalPhys = 1048576 * KB;
    status.AvailPageFile = 1023; // 0.999 KB rounds to 1
    status.TotalPageFile = 2048 * KB + 512; // 2048.5 KB: halves to even
    status.AvailVirtual = 1000 * KB;
    status.TotalVirtual = 999 * KB;
    status.MemoryLoad = 0;
    EXPECT_EQ(MemoryReport(status, "."),
              "Available Phys. Memory:  KB\r\n"
              "Total Phys. Memory: 1.048.576 KB\r\n"
              "Available Pagefile: 1 KB\r\n"
              "Total Pagefile: 2.048 KB\r\n"
              "Available Virt. Memory: 1.000 KB\r\n"
              "Total Virt. Memory: 999 KB\r\n"
              "Used: %");
    status.MemoryLoad = 100;
    EXPECT_THAT(MemoryReport(status, ","), testing::EndsWith("\r\nUsed: 100%"));
}

TEST(ThousandsSeparator, CommaWhereTheLocaleHasNone)
{
    // The C locale names no grouping character, so the comma is used instead.
    TEnvironmentVariable all("LC_ALL", "C");
    EXPECT_EQ(ThousandsSeparator(), ",");
}

// A locale that groups with a dot, made for the test when the machine has none
// installed (localedef takes about a second).
TEST_F(ReportFiles, ThousandsSeparatorOfTheUsersLocale)
{
    const fs::path locales = m_folder / "locales";
    fs::create_directories(locales);
    // localedef compiles the locale into the test folder, with its output discarded; the test is
    // skipped when that fails or the numeric part is missing.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(locales / "de_DE.UTF-8" / "LC_NUMERIC"))
        GTEST_SKIP() << "no German locale: localedef could not make de_DE.UTF-8";
#ifdef __SANITIZE_ADDRESS__
    // glibc's newlocale never frees its copy of LOCPATH, which only this test sets.
    __lsan::ScopedDisabler keepLocalePath;
#endif
    // LOCPATH is set before LC_ALL, so the locale can be found, and it is restored after it,
    // because the destructors run in reverse order.
    TEnvironmentVariable path("LOCPATH", locales.string());
    TEnvironmentVariable all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(ThousandsSeparator(), ".");
    TFullMemoryStatus status;
    status.TotalPhys = 1048576 * KB;
    // The locale's separator is passed straight into the report.
    EXPECT_THAT(MemoryReport(status, ThousandsSeparator()), HasSubstr("\r\nTotal Phys. Memory: 1.048.576 KB\r\n"));
}

TEST(OSVersionText, SystemNameAndTheReleasesThreeNumbers)
{
    struct Case {
        const char* release;
        const char* expected;
    };
    const Case cases[] = {
        {"6.1.0-18-amd64", "Linux (6.1.0)"},
        {"5.15.153.1-microsoft-standard-WSL2", "Linux (5.15.153)"},
        {"6.8", "Linux (6.8.0)"},
        {"4.19.0", "Linux (4.19.0)"},
        {"unknown", "Linux (0.0.0)"},
        {"", "Linux (0.0.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        EXPECT_EQ(OSVersionText(ParseOSVersion("Linux", c.release)), c.expected);
    }
    // Without arguments the running system is read.
    EXPECT_THAT(OSVersionText(), StartsWith("Linux ("));
}

TEST(StartupReport, LayoutFromFixedFacts)
{
    // The facts are the time, the system, the process lines (already ending in CRLF) and the
    // memory lines (without a final CRLF).
    const TStartupFacts facts{"13.12.2026 11:40:00", "Linux (6.1.0)", "init\r\nbash\r\n", "Line 1\r\nUsed: 42%"};
    EXPECT_EQ(StartupReportText(facts),
              "13.12.2026 11:40:00\r\n"
              "OS Version: Linux (6.1.0)\r\n"
              "\r\n"
              "Processes:\r\n"
              "---------------------------\r\n"
              "init\r\n"
              "bash\r\n"
              "\r\n"
              "Memory:\r\n"
              "---------------------------\r\n"
              "Line 1\r\n"
              "Used: 42%\r\n"
              "---------------------------\r\n");
}

// A made-up /proc: PIDs out of order, a kernel thread without an executable
// whose name holds parentheses, a process that ended, a replaced program.
TEST_F(ReportFiles, ProcessNamesInPidOrderWithTheirFallbacks)
{
    // Makes one entry of the made-up /proc folder; the exe link and the stat file are both
    // optional.
    const auto process = [this](const char* pid, const char* exe, const char* stat) {
        fs::create_directories(m_folder / pid);
        if (exe)
            fs::create_symlink(exe, m_folder / pid / "exe");
        if (stat)
            std::ofstream(m_folder / pid / "stat") << stat;
    };
    process("100", "/opt/viewer/viewer (deleted)", "100 (viewer) S 1");
    process("2", nullptr, "2 (kworker/0:1 (ev)) I 0");
    process("10", nullptr, nullptr); // ended meanwhile
    process("1", "/usr/lib/systemd/systemd", "1 (systemd) S 0");
    process("self", "/usr/bin/false", nullptr);
    fs::create_directories(m_folder / "sys");
    // Entries are sorted by pid as numbers, so 1, 2 and 100 come in that order. A name comes from
    // the exe link's last part without " (deleted)", or else from stat between the first "(" and
    // the last ")". Pid 10 has neither and is left out, and the non-numeric "self" and "sys" are
    // skipped.
    EXPECT_EQ(ProcessNames(m_folder), (std::vector<std::string>{"systemd", "kworker/0:1 (ev)", "viewer"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ProcessNames(m_folder / "missing").empty());
}

TEST(ProcessList, ListsThisProgram)
{
    // The test program is itself running, so its own name must be listed.
    EXPECT_THAT(ProcessList(), HasSubstr("StartupReportTest\r\n"));
}

TEST_F(ReportFiles, ReportWrittenAnewAtTheHeadOfTheLog)
{
    const fs::path log = m_folder / "lumetta.log";
    std::ofstream(log) << "old content\r\n";
    // The old content must be gone, so the report replaces the file instead of appending to it.
    ASSERT_TRUE(WriteStartupReport(log));
    const std::string text = ReadAll(log);
    EXPECT_THAT(text, Not(HasSubstr("old content")));
    EXPECT_THAT(text, HasSubstr("\r\nOS Version: Linux ("));
    EXPECT_THAT(text, HasSubstr("\r\n\r\nProcesses:\r\n---------------------------\r\n"));
    EXPECT_THAT(text, HasSubstr("StartupReportTest\r\n"));
    EXPECT_THAT(text, HasSubstr("\r\n\r\nMemory:\r\n---------------------------\r\nAvailable Phys. Memory: "));
    EXPECT_THAT(text, testing::EndsWith("%\r\n---------------------------\r\n"));
}

// Even root cannot create a file below a regular file.
TEST_F(ReportFiles, AnUnwritableLogGivesNoReportAndNoFailure)
{
    const fs::path plain = m_folder / "plain";
    std::ofstream(plain) << "x";
    // Nothing can be created below a regular file, and a folder cannot be opened as the log; both
    // calls must return false instead of throwing.
    EXPECT_FALSE(WriteStartupReport(plain / "lumetta.log"));
    EXPECT_FALSE(WriteStartupReport(m_folder)); // a folder in the log's place
    EXPECT_FALSE(fs::exists(plain / "lumetta.log"));
}
