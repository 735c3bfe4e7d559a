#include "service/Storage.h"

#include "service/Digest.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

namespace service {

StoredFile::StoredFile(int fd, std::int64_t size, std::int64_t mtimeSeconds, std::string etag)
    : _fd(fd), _size(size), _mtime(mtimeSeconds), _etag(std::move(etag)) {}

StoredFile::~StoredFile() {
    if (_fd >= 0) ::close(_fd);
}

StoredFile::StoredFile(StoredFile&& other) noexcept
    : _fd(other._fd), _size(other._size), _mtime(other._mtime), _etag(std::move(other._etag)) {
    other._fd = -1;
}

// A file's MD5 is computed once per identity (device, inode, size, change times).
struct Storage::EtagCache {
    using Identity = std::tuple<dev_t, ino_t, off_t, std::int64_t, std::int64_t>;
    struct Entry {
        Identity identity;
        std::string etag;
    };
    static constexpr std::size_t kMaxEntries = 4096;

    std::shared_mutex mutex;
    std::unordered_map<std::string, Entry> entries;

    std::string etagFor(const std::string& name, int fd, const struct stat& st) {
        Identity id{st.st_dev, st.st_ino, st.st_size,
                    std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        {
            std::shared_lock lock(mutex);
            auto it = entries.find(name);
            if (it != entries.end() && it->second.identity == id) return it->second.etag;
        }
        std::string etag = md5HexOfFile(fd);
        etag.insert(etag.begin(), '"');
        etag.push_back('"');
        std::unique_lock lock(mutex);
        if (entries.size() >= kMaxEntries) entries.clear();
        entries[name] = Entry{id, etag};
        return etag;
    }
};

Storage::Storage(std::filesystem::path root)
    : _root(std::move(root)), _etags(std::make_unique<EtagCache>()) {}

Storage::~Storage() = default;

namespace {

// Opens `name` below the storage root without following a symbolic link anywhere below the
// root, so that a link placed in the storage cannot lead out of it.
// O_NONBLOCK: opening a FIFO must not hang the thread; it is refused below as not regular.
int openBeneath(const std::filesystem::path& root, std::string_view name) {
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    // One call where the kernel has it (Linux 5.6+), refusing links and any way out of `dir`.
    open_how how{};
    how.flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    std::string relative(name);
    int fd = int(::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
        ::close(dir);
        return fd;
    }
    // Elsewhere (an older kernel, a sandbox that filters the call): one segment at a time.
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = name.find('/', start);
        std::string segment(
            name.substr(start, slash == std::string_view::npos ? name.npos : slash - start));
        bool last = slash == std::string_view::npos;
        int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        int next = ::openat(dir, segment.c_str(), flags);
        ::close(dir);
        if (next < 0 || last) return next;
        dir = next;
        start = slash + 1;
    }
}

} // namespace

std::optional<StoredFile> Storage::open(std::string_view name) const {
    int fd = openBeneath(_root, name);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string etag;
    try {
        etag = _etags->etagFor(std::string(name), fd, st);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return StoredFile(fd, st.st_size, st.st_mtim.tv_sec, std::move(etag));
}

} // namespace service
