#pragma once
// The registry: hives of keys holding typed values, kept in one text file in
// the Windows registry export format (.reg, "Windows Registry Editor Version
// 5.00"). The file is $LUMETTA_REGISTRY when that is set, else
// $XDG_CONFIG_HOME/lumetta/registry.reg (default ~/.config/lumetta/registry.reg).
//
// Every change is written at once: the file is locked, read again (another
// process may have changed it), changed, written to a temporary file and
// renamed over the old one, so a crash never leaves half a registry. A file
// that cannot be parsed is reported (LastError) and never overwritten: reads
// and writes then fail until it is repaired or removed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry_export.h"

enum class THive { ClassesRoot, CurrentUser, LocalMachine };

// Value types, numbered as in the Windows registry.
enum class TRegDataType : std::uint32_t {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ (kept, not interpreted)
    Binary = 3,       // REG_BINARY
    DWord = 4,        // REG_DWORD
    MultiString = 7,  // REG_MULTI_SZ (kept, not interpreted)
    QWord = 11,       // REG_QWORD (kept, not interpreted)
};

enum class TRegStatus {
    Ok,
    Missing,   // no such value (or no key open)
    WrongType, // the value exists with another type
    Failed,    // the store could not be read (see LastError)
};

template <class T>
struct TRegResult {
    TRegStatus Status = TRegStatus::Missing;
    T Value{};
    bool Ok() const { return Status == TRegStatus::Ok; }
};

// One open key at a time, like the class library's registry object. Paths use
// backslashes; a leading backslash is allowed; key and value names compare
// without regard to case, as in Windows.
// One object is used by one thread at a time; separate objects may be used
// from several threads and processes at once.
class REGISTRY_EXPORT TRegistry {
public:
    explicit TRegistry(THive root = THive::CurrentUser);
    // A registry kept in another store file than the user's (a program
    // folder's class list, say), read and written the same way.
    TRegistry(THive root, const std::string& storeFile);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    THive RootKey() const;
    void SetRootKey(THive root);

    // Opens the key below the root; creates it (and its parents) when canCreate.
    // False when it does not exist and may not be created, or the store fails.
    bool OpenKey(std::string_view path, bool canCreate);
    bool OpenKeyReadOnly(std::string_view path);
    void CloseKey();
    bool HasOpenKey() const;
    std::string CurrentPath() const;

    bool KeyExists(std::string_view path);
    // Deletes the key with all its subkeys and values.
    bool DeleteKey(std::string_view path);
    std::vector<std::string> GetKeyNames();   // subkeys of the open key
    std::vector<std::string> GetValueNames(); // values of the open key

    // Values of the open key; the empty name is the key's default value.
    bool ValueExists(std::string_view name);
    TRegResult<TRegDataType> GetDataType(std::string_view name);
    TRegResult<std::string> ReadString(std::string_view name);
    TRegResult<std::uint32_t> ReadDWord(std::string_view name);
    TRegResult<std::int32_t> ReadInteger(std::string_view name);   // a DWORD read as signed
    TRegResult<std::vector<std::uint8_t>> ReadBinary(std::string_view name);

    // Each write is saved to the file before it returns; false when it could
    // not be (no open key, read-only key, damaged store, disk error).
    bool WriteString(std::string_view name, std::string_view value);
    bool WriteDWord(std::string_view name, std::uint32_t value);
    bool WriteInteger(std::string_view name, std::int32_t value);
    bool WriteBinary(std::string_view name, const std::vector<std::uint8_t>& value);
    bool DeleteValue(std::string_view name);

    // Why the last operation failed, in English; empty after a success.
    const std::string& LastError() const;

    // The file that holds the store for this process. Each TRegistry uses the
    // file named when it was constructed.
    static std::string StoreFileName();

    // Test hook: the next save fails after writing this many bytes, as on a
    // full disk (negative turns it off). It lives here because the file code
    // linked into this library is not visible from outside it.
    static void FailNextSaveForTesting(long long afterBytes);

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
