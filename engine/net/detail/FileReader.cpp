/*
 * Opens a regular file and reads it in slices, keeping the offset between calls. open() hands the
 * descriptor to the object it returns, whose destructor closes it; when a check after opening
 * fails, open() closes it itself.
 */
#include "engine/net/detail/FileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::detail {
namespace {

std::string failure(const char* what, const std::string& path, int error) {
    return std::string(what) + " '" + path + "': " + std::strerror(error);
}

} // namespace

std::unique_ptr<FileReader> FileReader::open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = failure("Cannot open file", path, errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // The message is built before close(), which may change errno.
        error = failure("Cannot open file", path, errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "Cannot open file '" + path + "': not a regular file";
        return nullptr;
    }
    return std::unique_ptr<FileReader>(new FileReader(fd, path, info.st_size));
}

FileReader::~FileReader() {
    ::close(_fd);
}

FileReader::Status FileReader::read(std::string& out, std::size_t maxBytes, std::string& error) {
    // One byte past the announced size, so that the end is seen in the same call.
    auto left = static_cast<std::size_t>(std::max<std::int64_t>(_size - _offset, 0)) + 1;
    // For a 10-byte file and a large maxBytes, 11 bytes are wanted: the first read gives 10, the
    // next gives 0 and the status is End. With a maxBytes of 4 the first call gives 4 bytes and
    // More.
    std::size_t want = std::min(maxBytes, left);
    std::size_t start = out.size();
    out.resize(start + want);
    std::size_t got = 0;
    Status status = Status::More;
    while (got < want) {
        ssize_t n = ::read(_fd, out.data() + start + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = failure("Cannot read file", _path, errno);
            status = Status::Failed;
            break;
        }
        if (n == 0) {
            status = Status::End;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Drops the unfilled tail; bytes read before a failure stay in `out` and are counted.
    out.resize(start + got);
    _offset += static_cast<std::int64_t>(got);
    return status;
}

} // namespace engine::detail
