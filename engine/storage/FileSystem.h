#pragma once
// The device file system. Nothing here throws: a failure is a false, an empty list or nullopt,
// and the caller decides what the failed step means.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FileSystem {
public:
    static bool fileExists(const std::string& path); // a regular file, or a link to one
    static bool directoryExists(const std::string& path);

    // Creates the folder and any missing parents; true when the folder exists afterwards.
    static bool createDirectory(const std::string& path);
    // Removes a regular file; false when there was none or it could not be removed.
    static bool deleteFile(const std::string& path);

    // Names (not paths) of the regular files directly in the folder, in byte order; empty when
    // the folder is missing.
    static std::vector<std::string> listFiles(const std::string& folder);

    static std::optional<std::vector<std::uint8_t>> readAllBytes(const std::string& path);
    static std::optional<std::string> readAllText(const std::string& path);
    // The MD5 of a regular file's bytes, 32 lower-case hex digits; nullopt when it cannot be read.
    static std::optional<std::string> md5Hex(const std::string& path);

    // Writes in place: a crash midway leaves a partial file. Creates no folders.
    static bool writeAllBytes(const std::string& path, std::span<const std::uint8_t> bytes);
    static bool writeAllText(const std::string& path, std::string_view text);

    // Writes a temporary file (".tmp-PID-N") in the same folder, syncs it and renames it over
    // path, so that readers and a crash see either the old content or the new, never half a
    // file. Creates no folders; keeps the permissions of a file it replaces.
    static bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);
    static bool replaceFile(const std::string& path, std::string_view text);

    // Writes the files, and the folders that name them, to the disk: what they hold survives a
    // power loss once it returns true. Writing starts for all of them first; then they are
    // synced a few at a time in parallel, so that their fsyncs share journal commits rather than
    // wait for one each. Nothing else on the file system is waited for.
    static bool syncFiles(const std::vector<std::string>& paths);

    // Removes the temporary files that writers killed midway left in the folder (replaceFile's
    // ".tmp-PID-N", a streamed download's ".tmp-PID-dN", the older ".NAME.tmp-PID-N") when no
    // writer holds their lock (WriterLock.h); a locked one is a write in flight, whatever
    // process id its name carries. Returns how many it removed.
    static int removeStaleTemporaries(const std::string& folder);
};

// An advisory lock on a folder (flock on the folder itself: no lock file), held until it is
// destroyed or its process ends, however it ends. Processes that agree to take it before
// writing into the folder are one writer at a time.
class FolderLock {
public:
    // The lock, or null when another holder has it or the folder cannot be opened.
    static std::unique_ptr<FolderLock> tryLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(int fd) : _fd(fd) {}
    int _fd;
};

} // namespace engine
