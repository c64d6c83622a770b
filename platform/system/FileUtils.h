#pragma once
// Whole-file reads and writes with clear error messages, and the one way a
// user's file is replaced: a complete temporary file renamed over the old one.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reads a whole file. Throws std::runtime_error
// ("Cannot open file \"<path>\". <reason>") when it cannot be opened or read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);

// Writes data to a new temporary file in the target's folder, flushes it to the
// disk and renames it over path. On any failure the temporary file is removed,
// the old file (if any) is left as it was, and std::runtime_error is thrown
// ("Cannot create file \"<path>\". <reason>"). A new file gets mode 0644 less
// the umask; a replaced file keeps its permission bits.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data);
void WriteFileAtomically(const std::filesystem::path& path, std::string_view text);

// Test hook: when set, the next atomic write fails after writing this many bytes,
// as a full disk would. Negative (the default) turns it off.
void SetAtomicWriteFailureForTesting(long long afterBytes);
