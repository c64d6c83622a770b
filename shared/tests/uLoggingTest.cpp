/*
 * Tests how uLogging names and places its log file and how it writes lines. The fixture sets
 * LC_TIME to the C locale so the timestamp format is fixed, and deletes the log before and after
 * each test. LogFileNameFor is driven through HOME and XDG_STATE_HOME, which the test saves and
 * restores because they are process-wide. LogLine appends only to a file that CreateLogFile has
 * made. Each line is checked for a timestamp, a physical-memory pair compared with /proc/meminfo,
 * and the message, also under four writing threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "FileUtils.h"
#include "SystemInfo.h"
#include "uLogging.h"

namespace fs = std::filesystem;

namespace {

class Logging : public testing::Test {
protected:
    void SetUp() override
    {
        std::setlocale(LC_TIME, "C");
        fs::remove(LogFileName());
    }
    void TearDown() override { fs::remove(LogFileName()); }
};

// Returns the number read after the "MemTotal:" token, in the kilobytes that /proc/meminfo
// reports, or 0 when no such token is read.
std::uint64_t MemTotalKilobytes()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    std::uint64_t value = 0;
    while (meminfo >> name >> value)
        if (name == "MemTotal:")
            return value;
    return 0;
}

} // namespace

TEST_F(Logging, TheLogIsNamedAfterTheProgram)
{
    EXPECT_EQ(LogFileName(), ProgramFolder() / (ProgramFile().stem().string() + ".log"));
}

// Beside the program when its folder can be written, else in the user's state
// folder under the same name.
TEST(LogLocation, BesideTheProgramOrInTheStateFolder)
{
    struct Case {
        const char* what;
        bool writable;
        const char* stateHome; // XDG_STATE_HOME; null: unset
        std::string expected;
    };
    // An empty or relative XDG_STATE_HOME is passed over in favour of HOME/.local/state, and the
    // file keeps the program's stem plus ".log" in a "lumetta" subfolder.
    const Case cases[] = {
        {"writable folder", true, "/srv/state", "/opt/lumetta/lumetta-cli.log"},
        {"read-only folder", false, "/srv/state", "/srv/state/lumetta/lumetta-cli.log"},
        {"read-only folder, no XDG_STATE_HOME", false, nullptr, "/home/ann/.local/state/lumetta/lumetta-cli.log"},
        {"read-only folder, empty XDG_STATE_HOME", false, "", "/home/ann/.local/state/lumetta/lumetta-cli.log"},
        {"read-only folder, relative XDG_STATE_HOME", false, "state", "/home/ann/.local/state/lumetta/lumetta-cli.log"},
    };
    // HOME and XDG_STATE_HOME are saved here and put back at the end so later tests see the
    // environment they started with.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    const std::string savedState = stateHome ? stateHome : "";
    ::setenv("HOME", "/home/ann", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stateHome)
            ::setenv("XDG_STATE_HOME", c.stateHome, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(LogFileNameFor("/opt/lumetta/lumetta-cli", c.writable), fs::path(c.expected));
    }
    // An empty program path yields an empty path, even when writable.
    EXPECT_EQ(LogFileNameFor("", true), fs::path());
    home.empty() ? ::unsetenv("HOME") : ::setenv("HOME", home.c_str(), 1);
    stateHome ? ::setenv("XDG_STATE_HOME", savedState.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
}

TEST_F(Logging, LogLineDoesNotCreateAMissingFile)
{
    // Without CreateLogFile the call must not make a file.
    LogLine("nobody asked for a log");
    EXPECT_FALSE(fs::exists(LogFileName()));
}

TEST_F(Logging, LinesHaveTimestampMemoryAndMessage)
{
    // The text given to CreateLogFile is written first, before any logged line.
    ASSERT_TRUE(CreateLogFile("Start\r\n"));
    LogLine("Start Processing. Bitmap size: 3x2");
    const std::string text = ReadFileText(LogFileName());
    // C locale: %x is MM/DD/YY and %X is HH:MM:SS.
    const std::regex line(R"(Start\r\n\d\d/\d\d/\d\d \d\d:\d\d:\d\d\tPhys Memory: (\d+) KB / (\d+) KB\t)"
                          R"(Start Processing\. Bitmap size: 3x2\r\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    // The second number equals MemTotal, and the first may not exceed it.
    EXPECT_EQ(std::stoull(match[2]), MemTotalKilobytes()) << "whole kilobytes, no separators";
    EXPECT_LE(std::stoull(match[1]), std::stoull(match[2]));
}

TEST_F(Logging, LinesOfManyThreadsNeverInterleave)
{
    ASSERT_TRUE(CreateLogFile());
    std::vector<std::thread> threads;
    // 4 threads of 200 lines give the 800 lines counted below; the 200 filler characters make a
    // torn write show up as a line that fails the pattern.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogLine("thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(200, 'x'));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::istringstream lines(ReadFileText(LogFileName()));
    std::string line;
    int count = 0;
    // getline splits at "\n", so each line still ends with its "\r".
    const std::regex whole(R"(.*\tPhys Memory: \d+ KB / \d+ KB\tthread \d line \d+x{200}\r)");
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(count, 800);
}
