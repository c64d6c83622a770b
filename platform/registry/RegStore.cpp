#include "RegStore.h"

#include "FileUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

std::string SystemError(const char* what, const std::string& path, int error)
{
    return std::string(what) + " \"" + path + "\". " + std::strerror(error);
}

// Owns a descriptor and closes it on scope exit; a negative value means none. Closing the lock
// file's descriptor also releases its flock.
class TFd {
public:
    explicit TFd(int fd) : m_fd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Only called after a successful stat or fstat, so Exists is always true here.
TFileIdentity IdentityOf(const struct stat& info)
{
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// Two missing-file identities compare equal, so a file that is still missing is not parsed again.
bool TFileIdentity::operator==(const TFileIdentity& o) const
{
    return Exists == o.Exists && Device == o.Device && Inode == o.Inode && Size == o.Size
        && SameTime(Modified, o.Modified) && SameTime(Changed, o.Changed);
}

bool TStore::Read(const std::function<void(const TRegTree&)>& read, std::string& error)
{
    std::lock_guard lock(m_mutex);
    if (!Refresh(false, error))
        return false;
    read(m_tree);
    return true;
}

bool TStore::Change(const std::function<TEdit(TRegTree&, std::string&)>& edit, std::string& error)
{
    std::lock_guard lock(m_mutex);
    if (!CreateFolder(error))
        return false;
    const std::string lockName = m_path + ".lock";
    // The lock file is left in place after use, and only the flock on it is held.
    const TFd lockFile(open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lockFile.Get() < 0) {
        error = SystemError("Cannot create file", lockName, errno);
        return false;
    }
    // Retries only when a signal interrupted the wait; any other failure gives up without touching
    // the store.
    while (flock(lockFile.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = SystemError("Cannot lock file", lockName, errno);
            return false;
        }
    }
    // Forced, so the edit starts from what is on disk now even if the identity matches. A damaged
    // file makes this fail, so Change never overwrites it.
    if (!Refresh(true, error))
        return false;
    // The cache stays as loaded until the save succeeds, so a failed write leaves the cache
    // matching the file.
    TRegTree tree = m_tree;
    const TEdit result = edit(tree, error);
    // Unchanged counts as success without writing; Refused returns false with the edit's own
    // message in error.
    if (result != TEdit::Changed)
        return result == TEdit::Unchanged;
    try {
        WriteFileAtomically(m_path, FormatRegFile(tree));
    } catch (const std::exception& e) {
        error = std::string(e.what()) + ". The registry was left unchanged.";
        return false;
    }
    m_tree = std::move(tree);
    // Still under the lock, so the file is the one just written.
    struct stat info {};
    // If stat fails, m_loaded is false, so the next Read parses the file again instead of trusting
    // this identity.
    m_loaded = stat(m_path.c_str(), &info) == 0;
    m_identity = IdentityOf(info);
    return true;
}

// Brings the cached copy up to date with the file, or reads it in any case
// when force. A missing file is an empty store.
bool TStore::Refresh(bool force, std::string& error)
{
    const TFd fd(open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    TFileIdentity identity;
    if (fd.Get() < 0) {
        if (errno != ENOENT) {
            error = SystemError("Cannot open file", m_path, errno);
            return false;
        }
    } else {
        struct stat info {};
        if (fstat(fd.Get(), &info) != 0) {
            error = SystemError("Cannot read file", m_path, errno);
            return false;
        }
        identity = IdentityOf(info);
    }
    // The cache is current, but a damaged file still reports its stored message on each call.
    if (!force && m_loaded && identity == m_identity) {
        error = m_damage;
        return m_damage.empty();
    }
    std::string text;
    // A missing file leaves text empty, which parses as an empty store.
    if (identity.Exists && !ReadAll(fd.Get(), text, error))
        return false;
    m_loaded = true;
    m_identity = identity;
    try {
        m_tree = ParseRegFile(text);
        m_damage.clear();
    } catch (const TRegFileError& e) {
        // The contents are dropped while damaged, so no reader sees a partial tree.
        m_tree = {};
        m_damage = "Registry file \"" + m_path + "\" is damaged at line " + std::to_string(e.Line()) + ": "
            + e.what() + ". It was left unchanged.";
    }
    error = m_damage;
    return m_damage.empty();
}

bool TStore::ReadAll(int fd, std::string& text, std::string& error) const
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A zero-byte read is end of file; EINTR just repeats the read.
        if (got == 0)
            return true;
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            error = SystemError("Cannot read file", m_path, errno);
            return false;
        }
    }
}

// Creates the store's folder, and any missing folder above it, private to the user.
bool TStore::CreateFolder(std::string& error) const
{
    const fs::path folder = fs::path(m_path).parent_path();
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        struct stat info {};
        // An existing folder is accepted, whether mkdir reports EEXIST or another error for a path
        // that is already a directory.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST
            && !(stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
            error = SystemError("Cannot create folder", partial.string(), errno);
            return false;
        }
    }
    return true;
}

// Entries are never removed. Paths are compared as strings, so two spellings of one file get two
// stores.
std::shared_ptr<TStore> StoreFor(const std::string& path)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<TStore>> stores;
    std::lock_guard lock(mutex);
    std::shared_ptr<TStore>& store = stores[path];
    if (!store)
        store = std::make_shared<TStore>(path);
    return store;
}
