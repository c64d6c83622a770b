#include "uLogging.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "SystemInfo.h"

namespace fs = std::filesystem;

fs::path LogFileNameFor(const fs::path& programFile, bool programFolderWritable)
{
    if (programFile.empty())
        return {};
    fs::path beside = programFile;
    beside.replace_extension(".log");
    if (programFolderWritable)
        return beside;
    const fs::path state = XdgBaseFolder("XDG_STATE_HOME", ".local/state");
    if (!state.is_absolute())
        return {};
    return state / "lumetta" / beside.filename();
}

fs::path LogFileName()
{
    const fs::path program = ProgramFile();
    // access() asks what this process may do there, its user's rights and a
    // read-only mount included.
    return LogFileNameFor(program, !program.empty() && access(program.parent_path().c_str(), W_OK) == 0);
}

std::string LogTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    // %x and %X follow LC_TIME: the short date and the full time of the user's locale.
    if (std::strftime(text, sizeof text, "%x %X", &local) == 0)
        return {};
    return text;
}

std::string MemoryLine()
{
    const TMemoryStatus status = MemoryStatus();
    const double available = static_cast<double>(status.AvailPhys) / 1024;
    const double total = static_cast<double>(status.TotalPhys) / 1024;
    char text[96];
    std::snprintf(text, sizeof text, "\tPhys Memory: %0.0f KB / %0.0f KB", available, total);
    return LogTimestamp() + text;
}

void LogLine(std::string_view message)
{
    try {
        const fs::path file = LogFileName();
        if (file.empty())
            return;
        // No O_CREAT: a missing log means nobody asked for one.
        const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return;
        std::string line = MemoryLine();
        line += '\t';
        line += message;
        line += "\r\n";
        // One write per line, so lines of several threads never interleave.
        const ssize_t written = write(fd, line.data(), line.size());
        (void)written;
        close(fd);
    } catch (...) {
        // Logging must never disturb the caller.
    }
}

bool CreateLogFile(std::string_view text)
{
    try {
        return CreateLogFile(LogFileName(), text);
    } catch (...) {
        return false;
    }
}

bool CreateLogFile(const fs::path& file, std::string_view text)
{
    try {
        if (file.empty())
            return false;
        // The state folder may not exist yet; it is the user's alone.
        std::error_code error;
        if (!fs::is_directory(file.parent_path(), error)) {
            fs::create_directories(file.parent_path(), error);
            fs::permissions(file.parent_path(), fs::perms::owner_all, error);
        }
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool ok = text.empty() || write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    } catch (...) {
        return false;
    }
}
