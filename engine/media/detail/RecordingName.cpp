/*
 * Builds time-stamped file names and reserves one by creating the file. The name alone is no
 * guarantee, so creation itself decides whether it was free.
 */
#include "engine/media/detail/RecordingName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace engine::detail {

std::string recordingFileName(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    long fraction = static_cast<long>(millis % 1000);
    // Times before 1970 give a negative remainder: -1 ms becomes second -1 and fraction 999.
    if (fraction < 0) {
        fraction += 1000;
        --seconds;
    }
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "recording_%04d_%02d_%02d_%02d_%02d_%02d_%03ld.mp4",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, fraction);
    return text;
}

std::optional<std::string> claimRecordingFile(const std::string& folder,
                                              std::chrono::system_clock::time_point when,
                                              std::string& error) {
    // Each attempt adds one millisecond, so 1000 attempts cover one second.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path =
            folder + "/" + recordingFileName(when + std::chrono::milliseconds(attempt));
        // O_EXCL makes the check and the creation one atomic step, even between processes.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays behind and keeps the name taken.
            return path;
        }
        // Other errors, such as a missing folder, would not go away with another name.
        if (errno != EEXIST) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    error = "every name for the next second is taken in " + folder;
    return std::nullopt;
}

} // namespace engine::detail
