#include "service/Storage.h"

#include "service/Digest.h"
#include "service/detail/HttpText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <mutex>
#include <poll.h>
#include <shared_mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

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

// Tells describe() when what it remembers may be out of date. The kernel queues an inotify
// event within the call that changes a watched folder, so a lookup that finds no event waiting
// (one poll) knows that nothing it remembers changed before it was asked.
struct Storage::Watch {
    // File systems whose changes all pass through this kernel; on others (network, FUSE) a
    // change made elsewhere would never be reported, and nothing is remembered.
    static bool local(const std::filesystem::path& dir) {
        struct statfs fs {};
        if (::statfs(dir.c_str(), &fs) != 0) return false;
        switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC: // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case 0x2fc12fc1: // zfs
            return true;
        default:
            return false;
        }
    }

    static constexpr std::uint32_t kTree = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF |
                                           IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
    static constexpr std::uint32_t kParent = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                             IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
    static constexpr std::uint32_t kAncestor = IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

    std::filesystem::path root, parent;
    std::string rootName;
    int fd = -1;
    std::mutex mutex; // reading events and watching again
    // Odd while events are being read: lookups then remember nothing and use nothing.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> usable{false};
    int parentWd = -1;
    std::vector<int> watches, ancestors;

    explicit Watch(const std::filesystem::path& storage) {
        std::error_code ec;
        root = std::filesystem::absolute(storage, ec).lexically_normal();
        if (ec) return;
        if (!root.has_filename()) root = root.parent_path();
        parent = root.parent_path();
        rootName = root.filename().string();
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex);
        watchAgain();
    }
    ~Watch() {
        if (fd >= 0) ::close(fd);
    }

    // The generation lookups may use, or nothing when they must not remember.
    std::optional<std::uint64_t> current() {
        if (fd < 0) return std::nullopt;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 0) > 0) readEvents();
        std::uint64_t g = generation.load();
        if ((g & 1) != 0 || !usable.load()) return std::nullopt;
        return g;
    }

    void readEvents() {
        std::lock_guard lock(mutex);
        generation.fetch_add(1); // before the events leave the queue: see current()
        bool again = false;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break; // EAGAIN: all read
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                if ((e->mask & IN_Q_OVERFLOW) != 0) {
                    again = true;
                } else if ((e->mask & IN_IGNORED) != 0) {
                } else if (e->wd == parentWd && (e->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) == 0) {
                    // A sibling of the storage comes and goes without concern.
                    if (e->len > 0 && rootName == e->name) again = true;
                } else if (e->mask & (IN_ISDIR | IN_MOVE_SELF | IN_DELETE_SELF)) {
                    again = true; // folders came, went or moved: watch the tree as it is now
                } else if (std::find(ancestors.begin(), ancestors.end(), e->wd) !=
                           ancestors.end()) {
                    again = true;
                }
            }
        }
        if (again) watchAgain();
        generation.fetch_add(1);
    }

    // Under the mutex. Each folder is watched before it is listed, so that what appears in it
    // later is reported and what was there before is seen by the listing.
    void watchAgain() {
        usable = false;
        for (int wd : watches)
            ::inotify_rm_watch(fd, wd);
        watches.clear();
        ancestors.clear();
        parentWd = -1;
        if (!local(parent)) return;
        for (auto dir = parent.parent_path();; dir = dir.parent_path()) {
            int wd = ::inotify_add_watch(fd, dir.c_str(), kAncestor);
            if (wd < 0) return;
            watches.push_back(wd);
            ancestors.push_back(wd);
            if (dir == dir.parent_path()) break;
        }
        parentWd = ::inotify_add_watch(fd, parent.c_str(), kParent);
        if (parentWd < 0) return;
        watches.push_back(parentWd);
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(root, ec))) {
            usable = true; // nothing to remember until the folder appears, which is reported
            return;
        }
        if (!local(root)) return;
        if (!watchTree(root)) return;
        usable = true;
    }

    bool watchTree(const std::filesystem::path& dir) {
        int wd = ::inotify_add_watch(fd, dir.c_str(), kTree);
        if (wd < 0) return errno == ENOENT || errno == ENOTDIR; // gone again: reported
        watches.push_back(wd);
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code kind;
            if (it->is_directory(kind) && !it->is_symlink(kind) && !watchTree(it->path()))
                return false;
        }
        return true;
    }
};

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// Facts remembered by one thread for one storage: no lock and no shared cache line on the way
// to them.
struct ThreadFacts {
    std::uint64_t storage = 0;
    std::uint64_t generation = 0;
    std::unordered_map<std::string, FileFacts, TextHash, std::equal_to<>> files;
    FileFacts unremembered;
};

constexpr std::size_t kFactsPerThread = 4096;
constexpr std::size_t kStoragesPerThread = 8;

ThreadFacts& factsFor(std::uint64_t storage) {
    thread_local std::vector<ThreadFacts> all;
    for (auto& f : all)
        if (f.storage == storage) return f;
    if (all.size() >= kStoragesPerThread) all.erase(all.begin());
    all.emplace_back().storage = storage;
    return all.back();
}

std::atomic<std::uint64_t> nextStorageId{1};

} // namespace

Storage::Storage(std::filesystem::path root)
    : _root(std::move(root)), _etags(std::make_unique<EtagCache>()),
      _watch(std::make_unique<Watch>(_root)), _id(nextStorageId++) {}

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
    struct stat st {};
    return open(name, st);
}

std::optional<StoredFile> Storage::open(std::string_view name, struct stat& st) const {
    int fd = openBeneath(_root, name);
    if (fd < 0) return std::nullopt;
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

Storage::Freshness Storage::freshness() const {
    return {_watch->current()};
}

const FileFacts* Storage::describe(std::string_view name, const Freshness& freshness) const {
    ThreadFacts& mine = factsFor(_id);
    const auto& generation = freshness.generation;
    if (generation) {
        if (mine.generation != *generation) {
            mine.files.clear();
            mine.generation = *generation;
        }
        auto it = mine.files.find(name);
        if (it != mine.files.end()) return &it->second;
    }
    struct stat st {};
    auto file = open(name, st);
    if (!file) return nullptr;
    FileFacts facts{file->size(), file->mtimeSeconds(), file->etag(),
                    detail::isoTime(file->mtimeSeconds())};
    // A file with a second name may change through a folder nobody watches.
    if (generation && st.st_nlink == 1 && _watch->generation.load() == *generation) {
        if (mine.files.size() >= kFactsPerThread) mine.files.clear();
        return &mine.files.insert_or_assign(std::string(name), std::move(facts)).first->second;
    }
    mine.unremembered = std::move(facts);
    return &mine.unremembered;
}

} // namespace service
