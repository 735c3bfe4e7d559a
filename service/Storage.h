#pragma once
// Read access to a published storage folder. The service keeps nothing of its own: every
// answer comes from the files as they are when asked, so a publish that swaps the folder is
// seen by the next request. The only memory is an ETag cache keyed by file identity.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

class Storage {
public:
    explicit Storage(std::filesystem::path root);
    ~Storage();

    const std::filesystem::path& root() const { return _root; }

    // `name` must already have passed storageNameProblem. Nothing when no regular file is
    // there, or when the way to it passes a symbolic link: only files whose real path lies
    // inside the root are served.
    std::optional<StoredFile> open(std::string_view name) const;

private:
    struct EtagCache;
    std::filesystem::path _root;
    std::unique_ptr<EtagCache> _etags;
};

} // namespace service
