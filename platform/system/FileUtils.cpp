#include "FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::atomic<long long> g_failAfterBytes{-1};

[[noreturn]] void ThrowFileError(const char* what, const fs::path& path, int error)
{
    throw std::runtime_error(std::string(what) + " \"" + path.string() + "\". " + std::strerror(error));
}

// Closes a descriptor and removes a temporary file unless told the work is done.
class TTempFile {
public:
    TTempFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    ~TTempFile()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (!m_kept)
            unlink(m_path.c_str());
    }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    int Close()
    {
        const int result = close(m_fd);
        m_fd = -1;
        return result;
    }
    void Keep() { m_kept = true; }

private:
    int m_fd;
    std::string m_path;
    bool m_kept = false;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    long long budget = g_failAfterBytes.exchange(-1);
    while (size > 0) {
        std::size_t chunk = size;
        if (budget >= 0) {
            if (budget == 0) {
                errno = ENOSPC;
                throw std::system_error(errno, std::generic_category());
            }
            chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(budget));
        }
        const ssize_t written = write(fd, data, chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category());
        }
        if (budget >= 0)
            budget -= written;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ThrowFileError("Cannot open file", path, errno);
    std::vector<std::uint8_t> data;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        ThrowFileError("Cannot open file", path, EISDIR);
    }
    if (info.st_size > 0)
        data.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(fd);
            ThrowFileError("Cannot read file", path, error);
        }
        if (got == 0)
            break;
        data.insert(data.end(), buffer, buffer + got);
    }
    close(fd);
    return data;
}

std::string ReadFileText(const fs::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> data)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        ThrowFileError("Cannot create file", path, errno);
    TTempFile temp(fd, pattern);

    // Keep the permissions of the file being replaced; a new file gets the
    // usual 0666 less the umask (mkstemp would leave it private to the owner).
    struct stat old {};
    mode_t mode;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    try {
        WriteAll(temp.Fd(), data.data(), data.size());
    } catch (const std::system_error& e) {
        ThrowFileError("Cannot write file", path, e.code().value());
    }
    if (fchmod(temp.Fd(), mode) != 0 || fsync(temp.Fd()) != 0)
        ThrowFileError("Cannot write file", path, errno);
    if (temp.Close() != 0)
        ThrowFileError("Cannot write file", path, errno);
    if (rename(temp.Path().c_str(), path.c_str()) != 0)
        ThrowFileError("Cannot create file", path, errno);
    temp.Keep();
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

void SetAtomicWriteFailureForTesting(long long afterBytes)
{
    g_failAfterBytes = afterBytes;
}
