#pragma once
// The registry's contents in memory, and their text form: the Windows registry
// export format ("Windows Registry Editor Version 5.00"). Private to the
// registry library.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One value. A String holds its text as UTF-8; a DWord its 4 bytes little-endian;
// every other type the bytes of the file, which are written back unchanged.
struct TRegValue {
    std::string Name;
    std::uint32_t Type = 0;
    std::vector<std::uint8_t> Data;
};

// A key with its values and subkeys, each in the order they were created.
struct TRegKey {
    std::string Name;
    std::vector<TRegValue> Values;
    std::vector<TRegKey> SubKeys;
};

// The three hives, indexed by THive (ClassesRoot, CurrentUser, LocalMachine);
// this is also their order in the file.
struct TRegTree {
    TRegKey Hives[3];
};

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" for index 0, 1, 2.
std::string_view RegHiveName(std::size_t hive);

// Names compare without regard to ASCII letter case.
bool SameRegName(std::string_view a, std::string_view b);

TRegKey* FindSubKey(TRegKey& key, std::string_view name);
const TRegKey* FindSubKey(const TRegKey& key, std::string_view name);
TRegValue* FindValue(TRegKey& key, std::string_view name);
const TRegValue* FindValue(const TRegKey& key, std::string_view name);

// UTF-16LE bytes (as in hex(1) and hex(2) values) to UTF-8; one terminating NUL
// is dropped, unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes);
// UTF-8 to UTF-16LE bytes with a terminating NUL; invalid bytes become U+FFFD.
std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view text);

// Why a file could not be read: the 1-based line and what was wrong there.
class TRegFileError : public std::runtime_error {
public:
    TRegFileError(int line, const std::string& what) : std::runtime_error(what), m_line(line) {}
    int Line() const { return m_line; }

private:
    int m_line;
};

// Parses the text of a registry file. An empty text is an empty store.
// Throws TRegFileError for anything it does not understand.
TRegTree ParseRegFile(std::string_view text);

// The text of a registry file: CR LF line ends, hex values wrapped at about 80
// columns as the Windows export tool does.
std::string FormatRegFile(const TRegTree& tree);
