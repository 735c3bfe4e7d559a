#pragma once
// Read access to a published storage folder. Every answer comes from the files as they are when
// asked, so a publish that swaps the folder is seen by the next request. What is remembered: an
// ETag cache keyed by file identity, and the facts of files looked up by describe(), which are
// forgotten on any change the kernel reports in the storage (see freshness()).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct stat;

namespace service {

// An open regular file of the storage with the metadata the answers show. Move-only.
class StoredFile {
public:
    StoredFile(int fd, std::int64_t size, std::int64_t mtimeSeconds, std::string etag);
    ~StoredFile();
    StoredFile(StoredFile&& other) noexcept;
    StoredFile& operator=(StoredFile&&) = delete;
    StoredFile(const StoredFile&) = delete;

    int fd() const { return _fd; }
    std::int64_t size() const { return _size; }
    std::int64_t mtimeSeconds() const { return _mtime; }
    const std::string& etag() const { return _etag; } // quoted MD5 hex

private:
    int _fd;
    std::int64_t _size;
    std::int64_t _mtime;
    std::string _etag;
};

// What a signed-URL answer shows of a file, without opening it.
struct FileFacts {
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::string etag;         // quoted MD5 hex
    std::string lastModified; // ISO 8601, UTC
};

class Storage {
public:
    explicit Storage(std::filesystem::path root);
    ~Storage();

    const std::filesystem::path& root() const { return _root; }

    // `name` must already have passed storageNameProblem. Nothing when no regular file is
    // there, or when the way to it passes a symbolic link: only files whose real path lies
    // inside the root are served.
    std::optional<StoredFile> open(std::string_view name) const;

    // Whether what describe() remembers still holds, read once for a batch of lookups: the
    // kernel reports (inotify) every change inside the storage, to the folder itself and to its
    // name in its parent (a publish swapping it) within the call that makes it, and the report
    // is read here, so lookups with this never answer from before a change that finished before
    // it was taken. Where changes cannot be watched (no inotify, out of watches, a network file
    // system) nothing is remembered and every lookup opens the file.
    struct Freshness {
        std::optional<std::uint64_t> generation;
    };
    Freshness freshness() const;

    // The facts open() would give, or nullptr where open() gives nothing. Files found are
    // remembered per calling thread. The pointer is valid until this thread's next describe().
    const FileFacts* describe(std::string_view name, const Freshness& freshness) const;

private:
    std::optional<StoredFile> open(std::string_view name, struct stat& st) const;

    struct EtagCache;
    struct Watch;
    std::filesystem::path _root;
    std::unique_ptr<EtagCache> _etags;
    std::unique_ptr<Watch> _watch;
    std::uint64_t _id; // tells this storage's entries apart in the per-thread caches
};

} // namespace service
