#pragma once
// Temporary files of writes in flight (".tmp-PID-N" and the like) are locked by their writer for
// as long as it works on them: FileSystem::removeStaleTemporaries removes only files whose lock
// it can take, so a living writer's file stays whatever its process id means in another PID
// namespace, and a dead writer's goes however its id was reused. Header-only, so that the
// network layer's streamed downloads follow the same rule without linking the storage.
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::writer_lock {

// Creates `path` (O_EXCL; for writing, or reading too with O_RDWR as `access`) and holds an
// exclusive lock on it; -1 when it cannot (errno says why; EEXIST when the name is taken).
// Between the create and the lock a clean-up may have taken the lock first and removed the
// name: the file is then made again.
inline int createLocked(const std::string& path, mode_t mode, int access = O_WRONLY) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) return -1;
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat opened {
        }, named{};
        if (locked == 0 && ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            return fd;
        ::close(fd);
        if (locked != 0) return -1;
    }
    errno = EAGAIN;
    return -1;
}

// Removes `path` when no writer holds its lock; true when it removed it.
inline bool removeUnlocked(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) // a write-only file still takes the lock
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was locked: a writer renames its file away before it lets go.
        struct stat opened {
        }, named{};
        removed = ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                  opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
                  ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

} // namespace engine::writer_lock
