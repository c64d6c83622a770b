#include "SystemInfo.h"

#include <malloc.h>
#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

fs::path ProgramFile()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path ProgramFolder()
{
    return ProgramFile().parent_path();
}

fs::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

fs::path XdgBaseFolder(const char* variable, const fs::path& underHome)
{
    if (const char* folder = std::getenv(variable); folder && folder[0] == '/')
        return folder;
    return HomeFolder() / underHome;
}

fs::path TempFolder()
{
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) {
        std::error_code ec;
        if (fs::is_directory(dir, ec))
            return dir;
    }
    return "/tmp";
}

fs::path UniqueTempFileName(const fs::path& folder, const std::string& prefix)
{
    std::string pattern = (folder / (prefix.substr(0, 3) + "XXXXXX.tmp")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), 4);
    if (fd < 0)
        return {};
    close(fd);
    return fs::path(buffer.data());
}

namespace {

// One "Name:   value kB" line of /proc/meminfo, in bytes; 0 when absent.
std::uint64_t MemInfoField(const std::string& meminfo, const std::string& name)
{
    std::istringstream lines(meminfo);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::uint64_t kilobytes = 0;
            fields >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

} // namespace

TMemoryStatus MemoryStatus()
{
    TMemoryStatus status;
    std::ifstream file("/proc/meminfo");
    std::stringstream content;
    content << file.rdbuf();
    status.TotalPhys = MemInfoField(content.str(), "MemTotal");
    status.AvailPhys = MemInfoField(content.str(), "MemAvailable");
    if (status.TotalPhys == 0) {
        struct sysinfo info {};
        if (sysinfo(&info) == 0) {
            status.TotalPhys = std::uint64_t(info.totalram) * info.mem_unit;
            status.AvailPhys = std::uint64_t(info.freeram + info.bufferram) * info.mem_unit;
        }
    }
    return status;
}

void TuneMemoryForPictures()
{
    // Blocks below 1 GB come from the heap, which keeps up to 512 MB of freed
    // memory at its top; one arena for all threads lets a picture freed by the
    // engine's worker be reused by the next decode on the main thread.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_ARENA_MAX, 1);
}

int WorkerThreadCount()
{
    if (const char* text = std::getenv("LUMETTA_THREADS")) {
        const int value = std::atoi(text);
        if (value > 0)
            return std::min(value, 256);
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void InTwoParts(std::size_t first, std::size_t middle, std::size_t last,
                const std::function<void(std::size_t begin, std::size_t end)>& work)
{
    std::thread upper;
    try {
        upper = std::thread(work, first, middle);
    } catch (const std::system_error&) {
        work(first, last); // no thread to be had: all here
        return;
    }
    work(middle, last);
    upper.join();
}
