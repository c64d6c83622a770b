#pragma once
// Facts about the running program and the machine, in place of the few system
// calls the design relies on (module file name, temporary files, memory status).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Full path of the running process's executable (/proc/self/exe), also when
// asked from inside a library: every module of a process shares it.
std::filesystem::path ProgramFile();

// Folder of ProgramFile(): where the libraries, language files and the log live.
std::filesystem::path ProgramFolder();

// The user's home folder: $HOME, else the password database's entry for this
// user; empty when neither says.
std::filesystem::path HomeFolder();

// A base folder of the user's by the XDG rules: $variable when it holds an
// absolute path (a relative one is ignored), else the home folder's underHome
// (".config", ".local/state" ...), which is relative when there is no home
// folder.
std::filesystem::path XdgBaseFolder(const char* variable, const std::filesystem::path& underHome);

// $TMPDIR when it names a folder, else the session's $XDG_RUNTIME_DIR when it
// is a folder we may write, else /tmp.
std::filesystem::path TempFolder();

struct TMemoryStatus {
    std::uint64_t TotalPhys = 0;      // bytes of physical memory
    std::uint64_t AvailPhys = 0;      // bytes available to new allocations without swapping
};

// Physical memory of the machine. Reports the real 64-bit figures: the old
// 32-bit call capped them at 4 GB, which would make log lines plainly wrong.
TMemoryStatus MemoryStatus();

// Makes the allocator keep large freed blocks for the next picture instead of
// handing them back to the system: a program that allocates and frees
// pictures of tens of megabytes otherwise pays for fresh, zeroed pages every
// time. Call once at the start of main, before any thread starts.
void TuneMemoryForPictures();

// Threads a picture's work may use: $LUMETTA_THREADS when it is a positive
// number (at most 256), else the number of processors.
int WorkerThreadCount();

// Calls work(first, middle) on a thread of its own and work(middle, last) on
// this one, and returns when both are done. When no thread can be started it
// calls work(first, last) here instead. work must not throw.
void InTwoParts(std::size_t first, std::size_t middle, std::size_t last,
                const std::function<void(std::size_t begin, std::size_t end)>& work);

// The memory status of the start-up report, in bytes: physical memory as
// above; the "page file" is physical memory and swap together; virtual memory
// is this process's address space (its RLIMIT_AS, else the user space of the
// architecture), available being what the process has not mapped yet.
struct TFullMemoryStatus {
    std::uint32_t MemoryLoad = 0; // percent of physical memory in use, rounded
    std::uint64_t TotalPhys = 0;
    std::uint64_t AvailPhys = 0;
    std::uint64_t TotalPageFile = 0;
    std::uint64_t AvailPageFile = 0;
    std::uint64_t TotalVirtual = 0;
    std::uint64_t AvailVirtual = 0;
};

TFullMemoryStatus FullMemoryStatus();

// The executable file name of every process the system lists, in PID order:
// the name of the file /proc/PID/exe links to, else (kernel threads, processes
// we may not look into) the name in /proc/PID/stat. A process that ends
// while the list is made is left out. Empty when procFolder cannot be read.
std::vector<std::string> ProcessNames(const std::filesystem::path& procFolder = "/proc");

// The operating system's name and its version as three numbers, from uname:
// "Linux" and 6, 1, 0 for a release "6.1.0-18-amd64".
struct TOSVersion {
    std::string Platform;
    unsigned Major = 0;
    unsigned Minor = 0;
    unsigned Build = 0;
};

TOSVersion OSVersion();

// The rule behind OSVersion: the leading "major.minor.build" of a kernel
// release text; numbers missing there are 0.
TOSVersion ParseOSVersion(std::string_view sysname, std::string_view release);
