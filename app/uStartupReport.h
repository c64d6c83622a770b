#pragma once
// The report at the head of the log file: each start of the program creates
// the log anew with the date and time, the system's version, the running
// processes and the memory situation. The engine's and the batch's lines
// follow it. No Qt here.

#include <filesystem>
#include <string>
#include <string_view>

#include "SystemInfo.h"

// The user's thousands separator (LC_NUMERIC of the environment), or ","
// where the locale has none (the C locale) or cannot be had.
std::string ThousandsSeparator();

// value as the float pattern "#,###" shows it: rounded to a whole number
// (halves to the even neighbour), its digits grouped by three with separator.
// 0 prints no digits at all.
std::string FormatThousands(double value, std::string_view separator);

// Seven lines joined by CR LF (none after the last): available and total
// physical memory, page file and virtual memory in KB ("#,###"), then
// "Used: ##%".
std::string MemoryReport(const TFullMemoryStatus& status, std::string_view separator);
std::string MemoryReport();

// Every running process's executable name, each followed by CR LF; empty
// when the processes cannot be listed.
std::string ProcessList();

// "Linux (6.1.0)": the system's name and its version's three numbers.
std::string OSVersionText(const TOSVersion& version);
std::string OSVersionText();

// What the report is made of, gathered or given by a test.
struct TStartupFacts {
    std::string Timestamp;
    std::string OSVersion;   // as OSVersionText
    std::string Processes;   // as ProcessList
    std::string Memory;      // as MemoryReport
};

// The report's text, every line ended by CR LF.
std::string StartupReportText(const TStartupFacts& facts);

// Creates the log file anew (LogFileName(), or the file given) holding the
// report. Never throws: a fact that cannot be had ends the report where it
// is, and a log that cannot be written leaves no report. Returns whether the
// report was written.
bool WriteStartupReport();
bool WriteStartupReport(const std::filesystem::path& file);
