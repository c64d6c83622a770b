#pragma once
// Whole-file reads and writes with clear error messages, and the one way a
// user's file is replaced: a complete temporary file renamed over the old one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "LargeBuffers.h"

// No limit on the size of a file read whole.
constexpr std::uint64_t NoFileSizeLimit = ~std::uint64_t(0);
// The largest settings or language file read: far above any real one, far
// below what would strain the memory.
constexpr std::uint64_t MaxTextFileBytes = 16u << 20;

// An existing file that is kept because it is read-only ("Cannot overwrite
// file ...").
class EFileReadOnly : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole file. Only a regular file is read: a device (/dev/zero), a
// FIFO or a folder would never end or mean nothing, and a file above maxBytes
// is refused before it is read. Throws std::runtime_error
// ("Cannot open file \"<path>\". <reason>") when it cannot be opened or read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes = NoFileSizeLimit);
// The same into memory for a large block (LargeBuffers.h): a picture file of
// megabytes is read straight into pages provided at once, not one by one.
TByteBuffer ReadLargeFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes = NoFileSizeLimit);
std::string ReadFileText(const std::filesystem::path& path, std::uint64_t maxBytes = NoFileSizeLimit);

// Writes data to a new file in the target's folder, flushes it to the disk and
// renames it over path, so that path is always either the old file or the
// complete new one. The new file is unnamed while it is written (O_TMPFILE), so
// an interrupted write, even by SIGKILL, leaves nothing behind; where the file
// system cannot do that, a hidden ".NAME.XXXXXX" is used, removed on every
// failure and by RemovePendingTemporaryFiles on a fatal signal.
//
// A symbolic link at path keeps being the link: the file it points to is
// replaced. An existing file that is read-only (no write permission bit, or
// not writable by us) is refused with "Cannot overwrite file \"<path>\". ..."
// even where the system would let us replace it (EFileReadOnly). A hard-linked file is
// replaced by a new file; its other names keep the old content.
//
// On any failure the old file (if any) is left as it was and
// std::runtime_error is thrown ("Cannot create file \"<path>\". <reason>").
// A new file gets mode 0666 less the umask; a replaced file keeps its
// permission bits.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> data);
void WriteFileAtomically(const std::filesystem::path& path, std::string_view text);

// Writes all of data to an open file, going on after interruptions; throws
// std::system_error with the system's error.
void WriteFully(int fd, std::span<const std::uint8_t> data);

// Removes the named temporary files that atomic writes in progress have made.
// Async-signal-safe: meant for a handler of SIGTERM, SIGINT or SIGHUP that then
// ends the program. Does nothing for unnamed temporary files, which vanish
// with the process anyway.
// From then on no named temporary file is made (the write fails), and a file
// that another thread is making at that moment is waited for and removed too.
void RemovePendingTemporaryFiles() noexcept;

// A new, empty scratch file (mode 0600) that lives as long as this object:
// folder/PREFIX + six random characters + ".tmp", with prefix cut to its first
// three characters. The destructor removes it, and so does
// RemovePendingTemporaryFiles when a fatal signal ends the program meanwhile.
// Path() is empty when no file can be made there (folder missing, full or
// read-only).
class TScratchFile {
public:
    TScratchFile(const std::filesystem::path& folder, const std::string& prefix);
    ~TScratchFile();
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    struct TRegistration;
    std::unique_ptr<TRegistration> m_registration;
    std::filesystem::path m_path;
};

// Test hook: when set, the next atomic write fails after writing this many bytes,
// as a full disk would. Negative (the default) turns it off.
void SetAtomicWriteFailureForTesting(long long afterBytes);

// Test hook: when set, called once the new content is written and flushed,
// just before it is put in place (empty function: off).
void SetAtomicWriteObserverForTesting(std::function<void()> observer);

// Test hook: true makes atomic writes use the named temporary file, as on a
// file system without O_TMPFILE. The environment variable
// LUMETTA_TEST_NAMED_TEMPORARY_FILES=1 sets it at the start, for tests of the
// whole program.
void SetNamedTemporaryFilesForTesting(bool named);

// Test hook: lets atomic writes make temporary files again after
// RemovePendingTemporaryFiles, as the next process would.
void ResumeAfterRemovalForTesting();
