#pragma once
// A regular file read in slices, so that a large file never holds up a frame.
#include <cstdint>
#include <memory>
#include <string>

namespace engine::detail {

class FileReader {
public:
    // Null, with `error` set, when the path is not a readable regular file.
    static std::unique_ptr<FileReader> open(const std::string& path, std::string& error);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Size when opened.
    std::int64_t size() const { return _size; }

    enum class Status { More, End, Failed };
    // Appends up to maxBytes to `out`; End once the whole file was read.
    Status read(std::string& out, std::size_t maxBytes, std::string& error);

private:
    FileReader(int fd, std::string path, std::int64_t size)
        : _fd(fd), _path(std::move(path)), _size(size) {}

    int _fd;
    std::string _path;
    std::int64_t _size;
    std::int64_t _offset = 0;
};

} // namespace engine::detail
