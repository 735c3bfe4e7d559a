#include "engine/net/detail/BodySink.h"

#include "engine/storage/WriterLock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::detail {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The same short, recognisable name and writer's lock the storage's atomic writes use, so that
// one clean-up finds what a killed process left behind and leaves a living writer's file.
int createTemporary(const std::string& folder, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath =
            folder + "/.tmp-" + std::to_string(::getpid()) + "-d" + std::to_string(counter++);
        const int fd = writer_lock::createLocked(tempPath, 0644, O_RDWR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string hex(const unsigned char* bytes, unsigned size) {
    std::string out;
    char buf[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

} // namespace

BodySink::BodySink(std::string& memory, std::int64_t maxMemoryBytes, std::int64_t maxFileBytes)
    : _memory(memory), _maxMemory(maxMemoryBytes), _maxFile(maxFileBytes) {}

// Below this the hash is taken as the bytes pass: a thread costs more than it saves.
constexpr std::int64_t trailingHashFrom = 1 << 20;
// A check that may end after its transfer pays for a thread sooner: the next transfer goes on
// while it runs.
constexpr std::int64_t trailingHashFromWhenItMayTrail = 256 << 10;
// How far the writer runs ahead before it wakes the hasher (its read-back buffer's size).
constexpr std::int64_t hashStep = 1 << 20;
// A file whose sync is deferred is handed to the disk in steps of this while it arrives, so that
// the one sync at the end of its batch finds little left to write.
constexpr std::int64_t writeBackStep = 8 << 20;

BodySink::~BodySink() {
    discard();
}

void BodySink::startTrailingHash() {
    _hasher = std::thread([this] { trailingHash(); });
}

void BodySink::trailingHash() {
    struct Done {
        BodySink& sink;
        ~Done() {
            sink._hashDone = true;
            if (sink._wake && !sink._hashAbandoned.load()) sink._wake();
        }
    } done{*this};
    std::string buffer(1 << 20, '\0');
    std::int64_t hashed = 0;
    for (;;) {
        std::int64_t until;
        {
            std::unique_lock lock(_hashMutex);
            _hashWake.wait(lock, [&] { return _written > hashed || _ended; });
            until = _written;
        }
        if (until == hashed) { // ended, all of it hashed
            // The rest of the file's write-back too, here rather than on the writer's thread
            // (which is downloading the next file meanwhile).
            if (_deferSync && hashed > _handedToDisk) {
                ::sync_file_range(_fd, _handedToDisk, 0, SYNC_FILE_RANGE_WRITE);
                _handedToDisk = hashed;
            }
            return;
        }
        while (hashed < until) {
            if (_hashAbandoned.load(std::memory_order_relaxed)) return;
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(until - hashed, static_cast<std::int64_t>(buffer.size())));
            const ssize_t got = ::pread(_fd, buffer.data(), want, hashed);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                std::lock_guard lock(_hashMutex);
                _hashError = got < 0 ? std::strerror(errno) : "the file ended early";
                return;
            }
            EVP_DigestUpdate(_digest.get(), buffer.data(), static_cast<std::size_t>(got));
            hashed += got;
            // Write-back is started from here, behind the hash, so that the writer does not
            // submit it; finish() reads _handedToDisk only after this thread ended.
            if (_deferSync && hashed - _handedToDisk >= writeBackStep) {
                ::sync_file_range(_fd, _handedToDisk, hashed - _handedToDisk,
                                  SYNC_FILE_RANGE_WRITE);
                _handedToDisk = hashed;
            }
        }
    }
}

bool BodySink::endTrailingHash() {
    if (!_hasher.joinable()) return true;
    {
        std::lock_guard lock(_hashMutex);
        _ended = true;
    }
    _hashWake.notify_one();
    _hasher.join();
    return _hashError.empty();
}

bool BodySink::toFile(const std::string& path, std::string& error) {
    _fd = createTemporary(folderOf(path), _temp);
    if (_fd < 0) {
        error = "Cannot write beside '" + path + "': " + std::strerror(errno);
        return false;
    }
    _target = path;
    return true;
}

void BodySink::expect(std::int64_t bytes, std::string md5Hex) {
    _expected = bytes;
    // hex() writes lower-case digits, so an upper-case MD5 from the caller would not compare equal
    // otherwise.
    std::transform(md5Hex.begin(), md5Hex.end(), md5Hex.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    _md5 = std::move(md5Hex);
    if (!_md5.empty()) {
        _digest.reset(EVP_MD_CTX_new());
        if (_digest) EVP_DigestInit_ex(_digest.get(), EVP_md5(), nullptr);
    }
}

void BodySink::announced(std::int64_t bytes) {
    _announced = bytes;
    // One allocation for a body of known length instead of a copy at every doubling.
    if (_fd < 0 && bytes > 0 && bytes <= _maxMemory) try {
            _memory.reserve(static_cast<std::size_t>(bytes));
        } catch (const std::bad_alloc&) {
        }
}

bool BodySink::write(const char* data, std::size_t size, std::string& error) {
    const std::int64_t after =
        std::max(_received + static_cast<std::int64_t>(size), _announced); // refused at once
    if (_expected >= 0 && after > _expected) {
        error = "Body longer than the expected " + std::to_string(_expected) + " bytes";
        return false;
    }
    if (const std::int64_t limit = _fd < 0 ? _maxMemory : _maxFile; after > limit) {
        error = "Body larger than the limit of " + std::to_string(limit) + " bytes";
        return false;
    }
    if (_digest && _fd >= 0 && !_hasher.joinable() && _received == 0 &&
        std::max(_expected, _announced) >=
            (_mayTrail ? trailingHashFromWhenItMayTrail : trailingHashFrom))
        startTrailingHash();
    if (_digest && !_hasher.joinable()) EVP_DigestUpdate(_digest.get(), data, size);
    if (_fd >= 0) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(_fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "Cannot write '" + _target + "': " + std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
    } else {
        try {
            _memory.append(data, size);
        } catch (const std::bad_alloc&) {
            error = "Out of memory for the body";
            return false;
        }
    }
    _received += static_cast<std::int64_t>(size);
    if (_fd >= 0 && _deferSync && !_hasher.joinable() &&
        _received - _handedToDisk >= writeBackStep) {
        ::sync_file_range(_fd, _handedToDisk, _received - _handedToDisk, SYNC_FILE_RANGE_WRITE);
        _handedToDisk = _received;
    }
    // The hasher is woken a step at a time: per write it would sleep and wake thousands of
    // times a file and read it back in slices of a TLS record.
    if (_hasher.joinable() && _received - _toHash >= hashStep) {
        {
            std::lock_guard lock(_hashMutex);
            _written = _received;
        }
        _toHash = _received;
        _hashWake.notify_one();
    }
    return true;
}

bool BodySink::endTransfer(std::string& error) {
    _transferEnded = true;
    if (_announced >= 0 && _received != _announced) {
        error = "Body length differs from its Content-Length (" + std::to_string(_received) +
                " of " + std::to_string(_announced) + " bytes)";
        return false;
    }
    if (_expected >= 0 && _received != _expected) {
        error = "Body cut short: " + std::to_string(_received) + " of " +
                std::to_string(_expected) + " bytes";
        return false;
    }
    if (_hasher.joinable()) {
        {
            std::lock_guard lock(_hashMutex);
            _written = _received;
            _ended = true;
        }
        _hashWake.notify_one();
    }
    return true;
}

bool BodySink::finish(std::string& error) {
    if (!_transferEnded && !endTransfer(error)) return false;
    if (!endTrailingHash()) {
        error = "Cannot read back '" + _temp + "' to check it: " + _hashError;
        return false;
    }
    if (_digest) {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned size = 0;
        EVP_DigestFinal_ex(_digest.get(), sum, &size);
        if (hex(sum, size) != _md5) {
            error =
                "Body is not the expected file (MD5 " + hex(sum, size) + ", expected " + _md5 + ")";
            return false;
        }
    }
    if (_fd < 0) return true;
    // The rest of a large file that no hash thread handed over; a small one waits for its
    // batch's sync, which writes it from another thread (starting write-back here would block
    // this one).
    if (_deferSync && _handedToDisk > 0 && _handedToDisk < _received)
        ::sync_file_range(_fd, _handedToDisk, 0, SYNC_FILE_RANGE_WRITE);
    const bool synced = _deferSync || ::fsync(_fd) == 0;
    ::close(_fd);
    _fd = -1;
    if (!synced || ::rename(_temp.c_str(), _target.c_str()) != 0) {
        error = "Cannot store '" + _target + "': " + std::strerror(errno);
        return false;
    }
    _committed = true;
    _temp.clear();
    if (_deferSync) return true;
    // The rename itself survives a crash once the folder is synced.
    const int dir = ::open(folderOf(_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void BodySink::discard() {
    _hashAbandoned = true;
    endTrailingHash(); // before the file it reads goes
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    if (!_temp.empty()) {
        ::unlink(_temp.c_str());
        _temp.clear();
    }
}

} // namespace engine::detail
