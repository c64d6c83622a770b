#include "SystemInfo.h"

#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
    std::error_code ec;
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir && fs::is_directory(dir, ec))
        return dir;
    // The session's own folder is in memory and private to the user. The
    // parameter conversions make a small file here for every change of page
    // and every run, and on a disk deleting even a small file waited for the
    // disk, up to half a second while other programs wrote a lot: a frozen
    // window.
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR");
        dir && dir[0] == '/' && fs::is_directory(dir, ec) && access(dir, W_OK | X_OK) == 0)
        return dir;
    return "/tmp";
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

namespace {

std::string ReadProcFile(const fs::path& file)
{
    std::ifstream stream(file);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

// The user space a process of this architecture can address when no limit is
// set: 47 bits on x86-64, 48 on 64-bit ARM, 3 GB on 32-bit systems.
std::uint64_t ArchitectureAddressSpace()
{
#if defined(__aarch64__)
    return std::uint64_t(1) << 48;
#else
    return sizeof(void*) == 8 ? std::uint64_t(1) << 47 : std::uint64_t(3) << 30;
#endif
}

// The name in "PID (name) state ...": between the first "(" and the last ")",
// since the name itself may hold parentheses and blanks.
std::string StatName(const std::string& stat)
{
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    return stat.substr(open + 1, close - open - 1);
}

// The file name of a process's executable; empty when the link cannot be read.
std::string ExecutableName(const fs::path& processFolder)
{
    std::error_code error;
    std::string name = fs::read_symlink(processFolder / "exe", error).filename().string();
    if (error)
        return {};
    // A program replaced while it runs links to "NAME (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (name.size() > deleted.size() && name.ends_with(deleted))
        name.resize(name.size() - deleted.size());
    return name;
}

} // namespace

TFullMemoryStatus FullMemoryStatus()
{
    TFullMemoryStatus status;
    const TMemoryStatus physical = MemoryStatus();
    status.TotalPhys = physical.TotalPhys;
    status.AvailPhys = physical.AvailPhys;
    if (status.TotalPhys > 0) {
        const double used = static_cast<double>(status.TotalPhys - std::min(status.AvailPhys, status.TotalPhys));
        status.MemoryLoad = static_cast<std::uint32_t>(std::nearbyint(used * 100 / static_cast<double>(status.TotalPhys)));
    }

    const std::string meminfo = ReadProcFile("/proc/meminfo");
    status.TotalPageFile = status.TotalPhys + MemInfoField(meminfo, "SwapTotal");
    status.AvailPageFile = status.AvailPhys + MemInfoField(meminfo, "SwapFree");

    rlimit limit{};
    status.TotalVirtual = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? static_cast<std::uint64_t>(limit.rlim_cur)
                              : ArchitectureAddressSpace();
    const std::uint64_t mapped = MemInfoField(ReadProcFile("/proc/self/status"), "VmSize");
    status.AvailVirtual = status.TotalVirtual - std::min(mapped, status.TotalVirtual);
    return status;
}

std::vector<std::string> ProcessNames(const fs::path& procFolder)
{
    std::vector<std::pair<unsigned long, fs::path>> processes;
    std::error_code error;
    for (fs::directory_iterator entry(procFolder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        processes.emplace_back(std::stoul(name), entry->path());
    }
    if (error)
        return {};
    std::sort(processes.begin(), processes.end());

    std::vector<std::string> names;
    names.reserve(processes.size());
    for (const auto& [pid, folder] : processes) {
        std::string name = ExecutableName(folder);
        if (name.empty())
            name = StatName(ReadProcFile(folder / "stat"));
        // Neither could be read: the process has ended meanwhile.
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

TOSVersion ParseOSVersion(std::string_view sysname, std::string_view release)
{
    TOSVersion version;
    version.Platform = sysname;
    unsigned* const parts[] = {&version.Major, &version.Minor, &version.Build};
    std::size_t i = 0;
    for (unsigned* part : parts) {
        const std::size_t start = i;
        unsigned value = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9' && value < 100000000)
            value = value * 10 + static_cast<unsigned>(release[i++] - '0');
        if (i == start)
            break;
        *part = value;
        if (i >= release.size() || release[i] != '.')
            break;
        ++i;
    }
    return version;
}

TOSVersion OSVersion()
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    return ParseOSVersion(names.sysname, names.release);
}
