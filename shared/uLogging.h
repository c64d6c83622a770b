#pragma once
// The diagnostic log: one text file per process, named after the running
// program with the extension ".log", beside it. The main program creates it
// anew at each start; every module appends to it. Logging never disturbs the
// program: every failure is swallowed and the line is simply not written.

#include <filesystem>
#include <string>
#include <string_view>

// The log file of this process: the program file with its extension replaced
// by ".log" (for every module: the process's program, not the library's).
std::filesystem::path LogFileName();

// The current local date and time in the user's short date and long time
// formats (LC_TIME), separated by one blank.
std::string LogTimestamp();

// "<timestamp>\tPhys Memory: <available> KB / <total> KB", whole kilobytes
// without separators.
std::string MemoryLine();

// Appends "<MemoryLine>\t<message>\r\n" to the log file. The file is not
// created when it is missing. Safe from any thread: each line is one write.
void LogLine(std::string_view message);

// Creates the log file anew (empty, or holding text). Returns false when it
// cannot be created; the program goes on without a log then.
bool CreateLogFile(std::string_view text = {});
