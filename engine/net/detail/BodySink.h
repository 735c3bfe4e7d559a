#pragma once
// Where a response body goes as it arrives: into memory, bounded, or into a temporary file beside
// the download's target, moved into place only once the whole body passed its checks (length
// and MD5 when the caller knows them). Checked while streaming: a body that runs past what is
// expected is refused at the byte that crosses the line.
#include <openssl/evp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace engine::detail {

class BodySink {
public:
    BodySink(std::string& memory, std::int64_t maxMemoryBytes, std::int64_t maxFileBytes);
    ~BodySink(); // removes a temporary file that was not committed
    BodySink(const BodySink&) = delete;
    BodySink& operator=(const BodySink&) = delete;

    // Streams to a temporary file next to `path` from now on; false with `error` when the folder
    // takes none.
    bool toFile(const std::string& path, std::string& error);
    // The finished file is renamed into place without fsync (the caller syncs later); its
    // write-back to the disk is started as it arrives, without waiting for it.
    void deferSync() { _deferSync = true; }
    // The owner lets the MD5 check end after the transfer (see WebRequest::setCheckMayTrail).
    void mayTrail() { _mayTrail = true; }
    // -1 / empty: not known.
    void expect(std::int64_t bytes, std::string md5Hex);
    // The length the server announced (Content-Length), -1 when none.
    void announced(std::int64_t bytes);

    // False with `error` when the transfer must end here.
    bool write(const char* data, std::size_t size, std::string& error);
    // The last byte came: checks the lengths and tells the trailing hash (if any) that no more
    // come. False with `error` when the body is not whole.
    bool endTransfer(std::string& error);
    // The trailing hash still reads the file: finish() would wait for it.
    bool checkPending() const { return _hasher.joinable() && !_hashDone.load(); }
    // Called on the hash's thread once it has read the whole file; set before the first write.
    void whenHashed(std::function<void()> wake) { _wake = std::move(wake); }
    // The body ended: checks it (endTransfer() first when not called yet, then the MD5) and,
    // for a file, syncs it and renames it over the target.
    bool finish(std::string& error);

    std::int64_t received() const { return _received; }
    bool streamsToFile() const { return _fd >= 0 || _committed; }

private:
    void discard();
    // A large file's MD5 is taken on a thread of its own, reading back what was written a
    // little behind the writer (from the page cache), so that hashing overlaps the transfer
    // instead of adding to it; no bytes are queued in memory.
    void startTrailingHash();
    void trailingHash();
    // Waits for the trailing hash to reach the end; false when it could not read the file.
    bool endTrailingHash();

    std::string& _memory;
    std::int64_t _maxMemory;
    std::int64_t _maxFile;
    std::int64_t _expected = -1;
    std::int64_t _announced = -1;
    std::string _md5;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> _digest{nullptr, EVP_MD_CTX_free};
    std::int64_t _received = 0;
    int _fd = -1;
    std::string _target, _temp;
    bool _committed = false;
    bool _deferSync = false;
    bool _mayTrail = false;
    // Bytes whose write-back was started (deferred sync); by the hasher while it runs.
    std::int64_t _handedToDisk = 0;

    std::thread _hasher;
    std::mutex _hashMutex;
    std::condition_variable _hashWake;
    std::int64_t _written = 0; // bytes in the file the hasher may read (under _hashMutex)
    std::int64_t _toHash = 0;  // _written as the writer last set it
    bool _ended = false;       // no more bytes come (under _hashMutex)
    std::string _hashError;    // set by the hasher before it ends
    std::atomic<bool> _hashAbandoned{false}; // the body is thrown away: stop hashing it
    std::atomic<bool> _hashDone{false};      // the hasher has nothing left to do
    std::function<void()> _wake;             // called by the hasher when it is done
    bool _transferEnded = false;
};

} // namespace engine::detail
