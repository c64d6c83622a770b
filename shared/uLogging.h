#pragma once
// The diagnostic log: one text file per process, named after the running
// program with the extension ".log", beside it, or in the user's state folder
// when the program's folder cannot be written (an installed program). The
// main program creates it anew at each start; every module appends to it.
// Logging never disturbs the program: every failure is swallowed and the line
// is simply not written.

#include <filesystem>
#include <string>
#include <string_view>

// The log file of this process (for every module: the process's program, not
// the library's), by LogFileNameFor. Every message that names the log names
// this file.
std::filesystem::path LogFileName();

// The rule behind LogFileName: the program file with its extension replaced by
// ".log" when the program's folder can be written, else a file of that name in
// $XDG_STATE_HOME/lumetta (default ~/.local/state/lumetta). Empty when
// neither can be named.
std::filesystem::path LogFileNameFor(const std::filesystem::path& programFile, bool programFolderWritable);

// The current local date and time in the user's short date and long time
// formats (LC_TIME), separated by one blank.
std::string LogTimestamp();

// "<timestamp>\tPhys Memory: <available> KB / <total> KB", whole kilobytes
// without separators.
std::string MemoryLine();

// Appends "<MemoryLine>\t<message>\r\n" to the log file. The file is not
// created when it is missing. Safe from any thread: each line is one write.
void LogLine(std::string_view message);

// Creates the log file anew (empty, or holding text), and the state folder
// when the log goes there. Returns false when it cannot be created; the
// program goes on without a log then.
bool CreateLogFile(std::string_view text = {});
// The same with the file named: LogFileName() for the log itself.
bool CreateLogFile(const std::filesystem::path& file, std::string_view text);
