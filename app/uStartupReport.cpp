/*
 * Builds the startup report text and creates the log file with it. System facts (time stamp, OS
 * version, process names, memory status) are formatted by small functions that can also be called
 * with given data. StartupReportText joins them under fixed headings with CR LF line ends.
 * GatherReport collects the facts in order and, if any step throws, keeps the partial text built
 * so far; the writers catch everything else and return false.
 */
#include "uStartupReport.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <exception>

#include "uLogging.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view Rule = "---------------------------"; // 27 hyphens

// Bytes to whole kilobytes as the report's patterns round them.
double Kilobytes(std::uint64_t bytes)
{
    // No rounding here: FormatThousands rounds half to even, so 1536 bytes (1.5) print as 2, and
    // 2560 bytes (2.5) also print as 2.
    return static_cast<double>(bytes) / 1024;
}

// Builds the report step by step, so that a failure keeps what came before.
std::string GatherReport()
{
    TStartupFacts facts;
    std::string text;
    try {
        facts.Timestamp = LogTimestamp();
        // The partial text mirrors the first two report lines, so a failure in ProcessList or
        // MemoryReport still leaves the time stamp and the OS version.
        text += facts.Timestamp;
        text += LineEnd;
        facts.OSVersion = OSVersionText();
        text += "OS Version: " + facts.OSVersion;
        text += LineEnd;
        facts.Processes = ProcessList();
        facts.Memory = MemoryReport();
        // The partial text is replaced by the full report only when every fact was gathered.
        text = StartupReportText(facts);
    } catch (...) {
        // The report ends where the failure came.
    }
    return text;
}

} // namespace

std::string ThousandsSeparator()
{
    const locale_t user = newlocale(LC_NUMERIC_MASK, "", locale_t(0));
    if (!user)
        return ",";
    const char* separator = nl_langinfo_l(THOUSEP, user);
    // The C locale gives an empty separator, which falls back to a comma, as an unavailable locale
    // does.
    std::string result = separator && *separator ? separator : ",";
    freelocale(user);
    return result;
}

std::string FormatThousands(double value, std::string_view separator)
{
    const double rounded = std::nearbyint(value);
    // The negated test also rejects negative values and NaN, which print nothing, as 0 does.
    if (!(rounded >= 1))
        return {}; // "#" prints no digit for 0
    // 400 bytes hold any double printed with %.0f, whose largest finite value has 309 digits.
    char digits[400];
    const int length = std::snprintf(digits, sizeof digits, "%.0f", rounded);
    std::string text;
    for (int i = 0; i < length; ++i) {
        // A separator goes before each digit that has a multiple of three digits after it: for
        // 1234567 (length 7) at i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (length - i) % 3 == 0)
            text += separator;
        text += digits[i];
    }
    return text;
}

std::string MemoryReport(const TFullMemoryStatus& status, std::string_view separator)
{
    const struct {
        const char* Label;
        std::uint64_t Bytes;
    } lines[] = {
        {"Available Phys. Memory: ", status.AvailPhys},
        {"Total Phys. Memory: ", status.TotalPhys},
        {"Available Pagefile: ", status.AvailPageFile},
        {"Total Pagefile: ", status.TotalPageFile},
        {"Available Virt. Memory: ", status.AvailVirtual},
        {"Total Virt. Memory: ", status.TotalVirtual},
    };
    std::string text;
    for (const auto& line : lines) {
        text += line.Label;
        text += FormatThousands(Kilobytes(line.Bytes), separator);
        text += " KB";
        text += LineEnd;
    }
    // "##%" groups nothing.
    text += "Used: " + FormatThousands(status.MemoryLoad, {}) + "%";
    return text;
}

std::string MemoryReport()
{
    return MemoryReport(FullMemoryStatus(), ThousandsSeparator());
}

std::string ProcessList()
{
    std::string text;
    for (const std::string& name : ProcessNames()) {
        text += name;
        text += LineEnd;
    }
    return text;
}

std::string OSVersionText(const TOSVersion& version)
{
    return version.Platform + " (" + std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
           std::to_string(version.Build) + ")";
}

std::string OSVersionText()
{
    return OSVersionText(OSVersion());
}

std::string StartupReportText(const TStartupFacts& facts)
{
    std::string text;
    const auto line = [&text](std::string_view part) {
        text += part;
        text += LineEnd;
    };
    line(facts.Timestamp);
    line("OS Version: " + facts.OSVersion);
    line(std::string(LineEnd) + "Processes:" + std::string(LineEnd) + std::string(Rule));
    line(facts.Processes); // ends in a line end itself: an empty line follows
    line("Memory:" + std::string(LineEnd) + std::string(Rule));
    line(facts.Memory);
    line(Rule);
    return text;
}

bool WriteStartupReport()
{
    try {
        // The catch also covers CreateLogFile throwing, so neither overload lets an exception out.
        return CreateLogFile(GatherReport());
    } catch (...) {
        return false;
    }
}

bool WriteStartupReport(const std::filesystem::path& file)
{
    try {
        return CreateLogFile(file, GatherReport());
    } catch (...) {
        return false;
    }
}
