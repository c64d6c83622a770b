#include "FileUtils.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::atomic<long long> g_failAfterBytes{-1};
std::function<void()> g_observer;

bool NamedFromEnvironment()
{
    const char* value = std::getenv("LUMETTA_TEST_NAMED_TEMPORARY_FILES");
    return value && std::strcmp(value, "1") == 0;
}

std::atomic<bool>& NamedTemporaryFiles()
{
    static std::atomic<bool> named{NamedFromEnvironment()};
    return named;
}

[[noreturn]] void ThrowFileError(const char* what, const fs::path& path, int error)
{
    throw std::runtime_error(std::string(what) + " \"" + path.string() + "\". " + std::strerror(error));
}

[[noreturn]] void ThrowFileProblem(const char* what, const fs::path& path, const std::string& problem)
{
    throw std::runtime_error(std::string(what) + " \"" + path.string() + "\". " + problem);
}

// The named temporary files that exist now, for a signal handler to remove.
// A slot is taken before its file is created and freed after the file is
// renamed or removed, so the handler never misses one; removing a name that is
// already gone does no harm.
struct TPendingSlot {
    std::atomic<int> State{0}; // 0 free, 1 being filled, 2 holds a name
    char Path[PATH_MAX]{};
};
constexpr int PendingSlotCount = 128;
TPendingSlot g_pending[PendingSlotCount];

class TPendingName {
public:
    explicit TPendingName(const std::string& path)
    {
        if (path.size() >= PATH_MAX)
            return;
        for (int i = 0; i < PendingSlotCount; ++i) {
            int expected = 0;
            if (g_pending[i].State.compare_exchange_strong(expected, 1)) {
                std::memcpy(g_pending[i].Path, path.c_str(), path.size() + 1);
                g_pending[i].State.store(2);
                m_slot = i;
                return;
            }
        }
    }
    TPendingName(const TPendingName&) = delete;
    TPendingName& operator=(const TPendingName&) = delete;
    ~TPendingName()
    {
        if (m_slot >= 0)
            g_pending[m_slot].State.store(0);
    }

private:
    int m_slot = -1;
};

// Set by the removal on a fatal signal: no further named file is made.
std::atomic<bool> g_ending{false};
// Named files being made right now, between the check of g_ending and the
// call that makes the file.
std::atomic<int> g_creating{0};

// Makes the file of a name already registered with TPendingName through make
// (an open or a link, true when it made the file), unless the process is
// ending (false, errno EINTR). Without this, a thread that made its file just
// after the removal looked for it, while a signal ended the program, left the
// file behind. Each side writes its flag before it reads the other's, so
// either this call sees the ending, or the removal sees the call and waits
// for its file. This thread's signals wait meanwhile, so the removal never
// runs on a thread that it would wait for.
template <class TMake>
bool MakeRegistered(TMake make)
{
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    g_creating.fetch_add(1);
    bool made = false;
    if (g_ending.load())
        errno = EINTR;
    else
        made = make();
    const int error = errno;
    g_creating.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return made;
}

// Creates the new file name, already registered with TPendingName, for
// writing (mode 0600) through MakeRegistered; its descriptor, or -1 with errno
// (EEXIST: the name is taken, try another).
int CreateRegistered(const std::string& name)
{
    int fd = -1;
    MakeRegistered([&] {
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return fd >= 0;
    });
    return fd;
}

// Closes a descriptor, and removes the temporary file it was written through
// unless told the work is done.
class TTempFile {
public:
    TTempFile() = default;
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_path.empty())
            unlink(m_path.c_str());
        // m_pending goes after the file: a signal in between still finds it.
    }
    // Registers name for the signal handler before a file of that name is made.
    void Reserve(const std::string& name) { m_pending = std::make_unique<TPendingName>(name); }
    int Fd() const { return m_fd; }
    void SetFd(int fd) { m_fd = fd; }
    // The name the file has now, removed unless Keep is called.
    void SetPath(std::string path) { m_path = std::move(path); }
    const std::string& Path() const { return m_path; }
    int Close()
    {
        const int result = close(m_fd);
        m_fd = -1;
        return result;
    }
    void Keep() { m_path.clear(); }

private:
    int m_fd = -1;
    std::string m_path;
    std::unique_ptr<TPendingName> m_pending;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    const long long budget = g_failAfterBytes.exchange(-1);
    if (budget < 0 || static_cast<unsigned long long>(budget) >= size)
        return WriteFully(fd, {data, size});
    WriteFully(fd, {data, static_cast<std::size_t>(budget)});
    throw std::system_error(ENOSPC, std::generic_category());
}

std::string SizeText(std::uint64_t bytes)
{
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

// The file a path names after following symbolic links, so that writing
// replaces the file a link points to and keeps the link.
fs::path FollowLinks(const fs::path& path)
{
    fs::path current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error)
            ThrowFileError("Cannot create file", path, error.value());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    ThrowFileError("Cannot create file", path, ELOOP);
}

mode_t ProcessUmask()
{
    // Asked once: setting and restoring the mask while other threads create
    // files could leave the process with the wrong one.
    static const mode_t mask = [] {
        const mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mask;
}

// Six random letters and digits, to make a name that is likely free.
std::string RandomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = letters[random() % (sizeof letters - 1)];
    return suffix;
}

// A hidden name beside target that is free now: ".NAME.XXXXXX".
std::string TemporaryName(const fs::path& folder, const fs::path& target)
{
    return (folder / ("." + target.filename().string() + "." + RandomSuffix())).string();
}

// Opens an unnamed file in folder; -1 with errno when that cannot be done.
int OpenUnnamed(const fs::path& folder)
{
#ifdef O_TMPFILE
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Gives the unnamed file open as fd the name name; false with errno on failure.
bool LinkUnnamed(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // Without /proc, the direct form (it needs more privileges).
    return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

void WriteContent(TTempFile& temp, const fs::path& path, std::span<const std::uint8_t> data, mode_t mode)
{
    try {
        WriteAll(temp.Fd(), data.data(), data.size());
    } catch (const std::system_error& e) {
        ThrowFileError("Cannot write file", path, e.code().value());
    }
    if (fchmod(temp.Fd(), mode) != 0 || fsync(temp.Fd()) != 0)
        ThrowFileError("Cannot write file", path, errno);
    if (g_observer)
        g_observer();
}

// Puts the complete file of temp in place of target: linked straight to
// target's name when there is no file yet, else linked to a hidden name and
// renamed over it. False when linking cannot be done here (errno tells why),
// with nothing changed.
bool PlaceUnnamed(TTempFile& temp, const fs::path& folder, const fs::path& target, const fs::path& path)
{
    if (LinkUnnamed(temp.Fd(), target.string()))
        return true;
    if (errno != EEXIST)
        return false;
    for (;;) {
        const std::string name = TemporaryName(folder, target);
        temp.Reserve(name);
        if (!MakeRegistered([&] { return LinkUnnamed(temp.Fd(), name); })) {
            if (errno == EEXIST)
                continue;
            ThrowFileError("Cannot create file", path, errno);
        }
        temp.SetPath(name);
        if (rename(name.c_str(), target.c_str()) != 0)
            ThrowFileError("Cannot create file", path, errno);
        temp.Keep();
        return true;
    }
}

void WriteThroughNamedFile(const fs::path& folder, const fs::path& target, const fs::path& path,
                           std::span<const std::uint8_t> data, mode_t mode)
{
    TTempFile temp;
    for (;;) {
        const std::string name = TemporaryName(folder, target);
        temp.Reserve(name);
        const int fd = CreateRegistered(name);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ThrowFileError("Cannot create file", path, errno);
        }
        temp.SetFd(fd);
        temp.SetPath(name);
        WriteContent(temp, path, data, mode);
        if (temp.Close() != 0)
            ThrowFileError("Cannot write file", path, errno);
        if (rename(name.c_str(), target.c_str()) != 0)
            ThrowFileError("Cannot create file", path, errno);
        temp.Keep();
        return;
    }
}

} // namespace

namespace {

// ReadFileBytes into a buffer of type TBuffer, read into straight from the file.
template <class TBuffer>
TBuffer ReadFileInto(const fs::path& path, std::uint64_t maxBytes)
{
    // Not blocking, so that opening a FIFO without a writer returns at once
    // and can be refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowFileError("Cannot open file", path, errno);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        ThrowFileError("Cannot open file", path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        if (S_ISDIR(info.st_mode))
            ThrowFileError("Cannot open file", path, EISDIR);
        ThrowFileProblem("Cannot open file", path, "It is not a regular file.");
    }
    if (std::uint64_t(info.st_size) > maxBytes) {
        close(fd);
        ThrowFileProblem("Cannot open file", path, "It is larger than " + SizeText(maxBytes) + ".");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The size the file has now, and room to see the end (or that it grew).
    constexpr std::size_t Block = 65536;
    TBuffer data(static_cast<std::size_t>(info.st_size) + Block);
    std::size_t size = 0;
    for (;;) {
        if (data.size() - size < Block)
            data.resize(size + Block);
        const ssize_t got = read(fd, data.data() + size, data.size() - size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(fd);
            ThrowFileError("Cannot read file", path, error);
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        if (std::uint64_t(got) > maxBytes - size) {
            close(fd);
            ThrowFileProblem("Cannot open file", path, "It is larger than " + SizeText(maxBytes) + ".");
        }
        size += std::size_t(got);
    }
    close(fd);
    data.resize(size);
    return data;
}

} // namespace

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path, std::uint64_t maxBytes)
{
    return ReadFileInto<std::vector<std::uint8_t>>(path, maxBytes);
}

TByteBuffer ReadLargeFileBytes(const fs::path& path, std::uint64_t maxBytes)
{
    return ReadFileInto<TByteBuffer>(path, maxBytes);
}

std::string ReadFileText(const fs::path& path, std::uint64_t maxBytes)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path, maxBytes);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> data)
{
    const fs::path target = FollowLinks(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

    // Keep the permissions of the file being replaced; a new file gets the
    // usual 0666 less the umask. A file nobody may write is the user's way of
    // keeping it, so it is refused also where the system would let us (root).
    struct stat old {};
    mode_t mode;
    if (stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
        if (S_ISREG(old.st_mode) && ((old.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
            throw EFileReadOnly("Cannot overwrite file \"" + path.string() + "\". It is read-only.");
    } else {
        mode = 0666 & ~ProcessUmask();
    }

    bool placed = false;
    if (!NamedTemporaryFiles()) {
        TTempFile temp;
        const int fd = OpenUnnamed(folder);
        if (fd >= 0) {
            temp.SetFd(fd);
            WriteContent(temp, path, data, mode);
            placed = PlaceUnnamed(temp, folder, target, path);
            if (!placed && errno != ENOENT && errno != EPERM && errno != EOPNOTSUPP)
                ThrowFileError("Cannot create file", path, errno);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            // EISDIR and EINVAL: a system that does not know O_TMPFILE.
            ThrowFileError("Cannot create file", path, errno);
        }
    }
    if (!placed)
        WriteThroughNamedFile(folder, target, path, data, mode);

    // Make the rename itself durable.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

void WriteFileAtomically(const fs::path& path, std::string_view text)
{
    WriteFileAtomically(path, std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void RemovePendingTemporaryFiles() noexcept
{
    g_ending.store(true);
    // A file being made on another thread is one system call away; a file
    // system that hangs is given up on after 100 ms.
    for (int wait = 0; wait < 1000 && g_creating.load() > 0; ++wait) {
        const timespec pause{0, 100'000};
        nanosleep(&pause, nullptr);
    }
    for (TPendingSlot& slot : g_pending)
        if (slot.State.load() == 2)
            unlink(slot.Path);
}

struct TScratchFile::TRegistration {
    explicit TRegistration(const std::string& name) : Name(name) {}
    TPendingName Name;
};

TScratchFile::TScratchFile(const fs::path& folder, const std::string& prefix)
{
    // The name is registered before the file exists, so that a signal in
    // between cannot leave it behind.
    for (;;) {
        const std::string name = (folder / (prefix.substr(0, 3) + RandomSuffix() + ".tmp")).string();
        m_registration = std::make_unique<TRegistration>(name);
        const int fd = CreateRegistered(name);
        if (fd >= 0) {
            close(fd);
            m_path = name;
            return;
        }
        if (errno != EEXIST) {
            const int error = errno;
            m_registration.reset();
            errno = error;
            return;
        }
    }
}

TScratchFile::~TScratchFile()
{
    if (!m_path.empty())
        unlink(m_path.c_str());
    // The registration goes after the file: a signal in between still finds it.
    m_registration.reset();
}

void SetAtomicWriteFailureForTesting(long long afterBytes)
{
    g_failAfterBytes = afterBytes;
}

void SetAtomicWriteObserverForTesting(std::function<void()> observer)
{
    g_observer = std::move(observer);
}

void SetNamedTemporaryFilesForTesting(bool named)
{
    NamedTemporaryFiles() = named;
}

void ResumeAfterRemovalForTesting()
{
    g_ending = false;
}

void WriteFully(int fd, std::span<const std::uint8_t> data)
{
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category());
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
}
