#include "engine/storage/FileSystem.h"

#include "engine/storage/WriterLock.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

namespace stdfs = std::filesystem;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// write may accept fewer bytes than asked, so the span shrinks by what was taken until nothing is
// left. Empty input succeeds without a call.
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
    // Opening a folder read-only succeeds, so the type has to be checked. Asking the descriptor
    // rather than the path means the file checked is the file read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Buffer buffer;
    // The size only guides the reservation. The loop reads until end of file, so a file that grows
    // meanwhile or reports size 0 still comes back whole.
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
    // create_directories returns false for a folder that was already there, so the outcome is
    // judged by the path itself.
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
    // An error midway ends the loop, and the names gathered so far are still returned.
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
    // close runs even after a failed write so that the descriptor is not leaked, and its own
    // result counts because some file systems report a write error only there.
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
    // The rename puts a new inode in place, so the old file's mode must be copied to the temporary
    // first.
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    // The content has to reach the disk before the rename, or a crash could leave the target name
    // on an empty or partial file.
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
    std::vector<int> fds;
    fds.reserve(paths.size());
    bool ok = true;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
            continue;
        }
        fds.push_back(fd);
    }
    // Each fsync waits for a journal commit and a disk cache flush; fsyncs that wait at the same
    // time share one, so a few threads sync a batch in about the time of one. Every file's data
    // is first sent on its way to the disk, so that the first fsyncs do not wait alone. (One
    // syncfs would also wait for whatever other programs left unwritten on the file system.)
    // Done at the end of a batch rather than while it is written: fsyncs running beside the
    // writer hold up its every create and rename on the journal.
    constexpr std::size_t maxThreads = 8;
    std::atomic<std::size_t> nextWrite{0}, nextSync{0};
    std::atomic<bool> allSynced{true};
    auto syncSome = [&] {
        for (std::size_t i; (i = nextWrite++) < fds.size();)
            ::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
        for (std::size_t i; (i = nextSync++) < fds.size();)
            if (::fsync(fds[i]) != 0) allSynced = false;
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t t = 1; t < std::min(maxThreads, fds.size()); ++t)
            helpers.emplace_back(syncSome);
    } catch (const std::system_error&) {
        // Fewer helpers, or none: this thread syncs what they would have.
    }
    syncSome();
    for (auto& helper : helpers)
        helper.join();
    ok = ok && allSynced;
    for (const int fd : fds)
        ::close(fd);
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        const auto slash = path.rfind('/');
        folders.push_back(
            slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1)));
    }
    std::ranges::sort(folders);
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders)
        syncFolder(folder);
    return ok;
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
