#pragma once
// One store file and this process's cached copy of it. Private to the registry
// library.

#include "RegFile.h"

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// What an edit did to the tree it was given.
enum class TEdit { Changed, Unchanged, Refused };

// Which version of the file a cached copy came from. Every save renames a new
// file into place, so the inode changes; size and times guard against an inode
// number that was freed and handed out again.
struct TFileIdentity {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    bool operator==(const TFileIdentity& o) const;
};

// Shared by every TRegistry of the process that uses the same file name. The
// mutex guards the cached copy; a lock file beside the store ("<file>.lock")
// serialises saves between processes.
class TStore {
public:
    explicit TStore(std::string path) : m_path(std::move(path)) {}

    // Calls read with the current contents, reloaded when the file changed.
    // False, with the reason in error, when the file cannot be read or is damaged.
    bool Read(const std::function<void(const TRegTree&)>& read, std::string& error);

    // Under the file lock, reads the file again, lets edit change a copy and
    // saves that copy when edit reports a change. An edit that refuses sets error.
    // The store's folder is created (0700) when missing.
    bool Change(const std::function<TEdit(TRegTree&, std::string&)>& edit, std::string& error);

private:
    bool Refresh(bool force, std::string& error);
    bool ReadAll(int fd, std::string& text, std::string& error) const;
    bool CreateFolder(std::string& error) const;

    std::mutex m_mutex;
    const std::string m_path;
    bool m_loaded = false;
    TFileIdentity m_identity;
    TRegTree m_tree;
    std::string m_damage; // the message while the file is damaged
};

// The one store of this process for a file name.
std::shared_ptr<TStore> StoreFor(const std::string& path);
