#include "engine/storage/FileSystem.h"

#include "engine/storage/WriterLock.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

namespace stdfs = std::filesystem;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool writeFully(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

template <class Buffer> std::optional<Buffer> readFully(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Buffer buffer;
    buffer.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        buffer.insert(buffer.end(), chunk, chunk + got);
    }
    ::close(fd);
    return buffer;
}

void syncFolder(const std::string& folder) {
    // Makes the rename itself durable; a folder that cannot be synced still holds the new file.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Creates a fresh temporary file next to target; -1 when the folder does not take one. The name
// does not repeat the target's, so that a target name near the file system's limit still fits.
int createTemporary(const std::string& folder, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd = writer_lock::createLocked(tempPath, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

bool FileSystem::fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && stdfs::is_regular_file(path, error);
}

bool FileSystem::directoryExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && stdfs::is_directory(path, error);
}

bool FileSystem::createDirectory(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    stdfs::create_directories(path, error);
    return stdfs::is_directory(path, error);
}

bool FileSystem::deleteFile(const std::string& path) {
    if (!fileExists(path)) return false;
    return ::unlink(path.c_str()) == 0;
}

std::vector<std::string> FileSystem::listFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    std::error_code error;
    for (stdfs::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) names.push_back(it->path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

std::optional<std::vector<std::uint8_t>> FileSystem::readAllBytes(const std::string& path) {
    return readFully<std::vector<std::uint8_t>>(path);
}

std::optional<std::string> FileSystem::readAllText(const std::string& path) {
    return readFully<std::string>(path);
}

bool FileSystem::writeAllBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = writeFully(fd, bytes);
    return ::close(fd) == 0 && ok;
}

bool FileSystem::writeAllText(const std::string& path, std::string_view text) {
    return writeAllBytes(path, bytesOf(text));
}

bool FileSystem::replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    stdfs::path target(path);
    std::string name = target.filename().string();
    if (name.empty()) return false;
    std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    if (!directoryExists(folder)) return false;

    std::string tempPath;
    int fd = createTemporary(folder, tempPath);
    if (fd < 0) return false;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    bool ok = writeFully(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool FileSystem::replaceFile(const std::string& path, std::string_view text) {
    return replaceFile(path, bytesOf(text));
}

namespace {

// Whether a name is one of our temporary files'; the process id in it only keeps the names of
// two writers apart.
bool isTemporary(std::string_view name) {
    const auto at = name.rfind(".tmp-");
    if (name.empty() || name.front() != '.' || at == std::string_view::npos) return false;
    std::string_view rest = name.substr(at + 5);
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9) return false;
    std::string_view counter = rest.substr(dash + 1);
    if (!counter.empty() && counter.front() == 'd') counter.remove_prefix(1);
    const auto digits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(rest.substr(0, dash)) && digits(counter);
}

} // namespace

int FileSystem::removeStaleTemporaries(const std::string& folder) {
    int removed = 0;
    for (const std::string& name : listFiles(folder)) {
        if (isTemporary(name) && writer_lock::removeUnlocked(folder + "/" + name)) ++removed;
    }
    return removed;
}

std::optional<std::string> FileSystem::md5Hex(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    struct stat info {};
    bool ok = digest && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr) == 1;
    std::vector<char> chunk(ok ? 256 * 1024 : 0);
    while (ok) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        EVP_DigestUpdate(digest.get(), chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!ok || EVP_DigestFinal_ex(digest.get(), sum, &size) != 1) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[sum[i] >> 4];
        out += digits[sum[i] & 15];
    }
    return out;
}

bool FileSystem::syncFiles(const std::vector<std::string>& paths) {
    BackgroundSync sync;
    for (const std::string& path : paths)
        sync.add(path);
    return sync.finish();
}

struct BackgroundSync::State {
    // At most this many fsyncs wait at a time; more add little to a shared journal commit.
    static constexpr std::size_t maxThreads = 8;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<std::string> queue;
    std::size_t pending = 0; // handed over, not yet synced
    std::size_t idleThreads = 0;
    bool failed = false;
    bool stopping = false;
    std::vector<std::thread> threads;
    std::vector<std::string> folders; // of the files since the last finish (main thread only)

    void work() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idleThreads;
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            --idleThreads;
            if (queue.empty()) return; // stopping, nothing left
            std::string path = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0) ::close(fd);
            lock.lock();
            failed = failed || !ok;
            if (--pending == 0) done.notify_all();
        }
    }
};

BackgroundSync::BackgroundSync() : _state(std::make_unique<State>()) {}

BackgroundSync::~BackgroundSync() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
    }
    _state->wake.notify_all();
    for (auto& thread : _state->threads)
        thread.join();
}

void BackgroundSync::add(std::string path) {
    State& s = *_state;
    const auto slash = path.rfind('/');
    s.folders.push_back(
        slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1)));
    bool another;
    {
        std::lock_guard lock(s.mutex);
        s.queue.push_back(std::move(path));
        ++s.pending;
        another = s.idleThreads < s.queue.size() && s.threads.size() < State::maxThreads;
    }
    if (another) try {
            s.threads.emplace_back([&s] { s.work(); });
        } catch (const std::system_error&) {
            // No thread to spare: the ones running (or finish) take it.
        }
    s.wake.notify_one();
}

bool BackgroundSync::finish() {
    State& s = *_state;
    bool ok;
    {
        std::unique_lock lock(s.mutex);
        while (s.pending > 0) {
            if (s.threads.empty()) {
                // No thread could be started: this one syncs the queue itself.
                std::string path = std::move(s.queue.front());
                s.queue.pop_front();
                lock.unlock();
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const bool synced = fd >= 0 && ::fsync(fd) == 0;
                if (fd >= 0) ::close(fd);
                lock.lock();
                s.failed = s.failed || !synced;
                --s.pending;
                continue;
            }
            s.done.wait(lock);
        }
        ok = !std::exchange(s.failed, false);
    }
    std::ranges::sort(s.folders);
    s.folders.erase(std::unique(s.folders.begin(), s.folders.end()), s.folders.end());
    for (const std::string& folder : s.folders)
        syncFolder(folder);
    s.folders.clear();
    return ok;
}

bool BackgroundSync::idle() const {
    return _state->folders.empty();
}

std::unique_ptr<FolderLock> FolderLock::tryLock(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

FolderLock::~FolderLock() {
    ::close(_fd); // closing the one descriptor lets the lock go
}

} // namespace engine
