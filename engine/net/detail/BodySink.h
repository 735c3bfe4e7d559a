#pragma once
// Where a response body goes as it arrives: into memory, bounded, or into a temporary file beside
// the download's target, moved into place only once the whole body passed its checks (length
// and MD5 when the caller knows them). Checked while streaming: a body that runs past what is
// expected is refused at the byte that crosses the line.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>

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
    // -1 / empty: not known.
    void expect(std::int64_t bytes, std::string md5Hex);
    // The length the server announced (Content-Length), -1 when none.
    void announced(std::int64_t bytes);

    // False with `error` when the transfer must end here.
    bool write(const char* data, std::size_t size, std::string& error);
    // The body ended: checks it and, for a file, syncs it and renames it over the target.
    bool finish(std::string& error);

    std::int64_t received() const { return _received; }
    bool streamsToFile() const { return _fd >= 0 || _committed; }

private:
    void discard();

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
};

} // namespace engine::detail
