/*
 * Saves photos and videos into album folders on a background thread. commit() resolves the
 * folders, queues a job and starts the thread on first use; the thread takes jobs in order, saves
 * their items and then calls the handler. An item is first written under a temporary name in its
 * target folder, synced, and then renamed without replacing anything, so an unfinished item never
 * carries its final name. One mutex guards the queue, the stop flag and the folder setting. The
 * destructor lets the queued jobs finish before it joins the thread.
 */
#include "engine/media/MediaGallery.h"

#include "engine/core/Log.h"
#include "engine/media/detail/UserFolders.h"

#include <stb_image_write.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace engine {
namespace fs = std::filesystem;

namespace {

std::string albumName(const std::string& album) {
    return album.empty() ? SavePayload::DefaultAlbum : album;
}

std::string photoStem() {
    using namespace std::chrono;
    // Seconds and milliseconds come from one clock reading, so they agree: 5042 ms gives second 5
    // and the suffix 042.
    auto millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "photo_%04d_%02d_%02d_%02d_%02d_%02d_%03d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis % 1000));
    return text;
}

// Must run before another system call can change errno.
std::string errnoText() {
    return std::strerror(errno);
}

// Writes the bytes to a new file and syncs them; false (with `error`) on any failure.
bool writeNewFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                  std::string& error) {
    // O_EXCL makes the call fail on an existing file instead of overwriting it. After a later
    // failure the partial file stays, and the caller removes it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + path + ": " + errnoText();
        return false;
    }
    std::size_t written = 0;
    while (written < size) {
        // write() may take only part of the data, so the loop goes on from the bytes already
        // written. An interrupted call is simply repeated.
        ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before close(), which could change errno.
            error = "writing " + path + " failed: " + (n < 0 ? errnoText() : "nothing written");
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that the final name does not appear ahead of the data on disk.
    if (::fsync(fd) != 0) {
        error = "writing " + path + " failed: " + errnoText();
        ::close(fd);
        return false;
    }
    // close() can still report a write error. The descriptor is not closed again after that.
    if (::close(fd) != 0) {
        error = "writing " + path + " failed: " + errnoText();
        return false;
    }
    return true;
}

// Moves `temp` to `target` unless `target` exists; errno is EEXIST when it does.
bool moveIfFree(const std::string& temp, const std::string& target) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean that the kernel or file system lacks the flag. Any other code, EEXIST
    // included, goes back to placeItem() through errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without a no-replace rename: a hard link fails just as well on a taken name.
    if (::link(temp.c_str(), target.c_str()) != 0) return false;
    ::unlink(temp.c_str());
    return true;
}

// Renames `temp` into `folder` as stem + extension, or stem_1, stem_2 ... when taken.
bool placeItem(const std::string& temp, const std::string& folder, const std::string& stem,
               const std::string& extension, std::string& placed, std::string& error) {
    // Tries the move itself instead of first asking whether the name is free, so another program
    // cannot take the name in between. For clip.mp4 the names run clip.mp4, clip_1.mp4 up to
    // clip_9999.mp4.
    for (int n = 0; n < 10000; ++n) {
        std::string name = n == 0 ? stem + extension : stem + "_" + std::to_string(n) + extension;
        std::string target = folder + "/" + name;
        if (moveIfFree(temp, target)) {
            placed = target;
            return true;
        }
        // Only a taken name is worth another try; other errors would most likely repeat for each
        // name.
        if (errno != EEXIST) {
            error = "cannot move " + temp + " to " + target + ": " + errnoText();
            return false;
        }
    }
    error = "no free name for " + stem + extension + " in " + folder;
    return false;
}

// Lies in the target folder so that the later rename stays within one file system. The process id
// separates processes, and the atomic counter separates saves and galleries within one.
std::string tempName(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    return folder + "/.varnelar-save-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + ".part";
}

bool ensureFolder(const std::string& folder, std::string& error) {
    // photoFolder() and videoFolder() return an empty path when they find no base folder.
    if (folder.empty()) {
        error = "there is no home folder to find the gallery in";
        return false;
    }
    std::error_code code;
    fs::create_directories(folder, code);
    // The folder's existence decides, not the result of create_directories(), which is also false
    // when the folder was already there.
    if (!fs::is_directory(folder, code)) {
        error = "cannot create the folder " + folder + (code ? ": " + code.message() : "");
        return false;
    }
    return true;
}

bool saveImage(const GalleryImage& image, const std::string& folder, std::string& placed,
               std::string& error) {
    // Multiplied as size_t because the product can exceed an int. A negative side gives a
    // meaningless number here, but the checks below reject it before the sizes are compared. A
    // 640x480 image with 4 channels needs 1228800 bytes.
    std::size_t expected = static_cast<std::size_t>(image.width) *
                           static_cast<std::size_t>(image.height) *
                           static_cast<std::size_t>(image.channels);
    if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != expected) {
        error = "the image is not " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " pixels of 3 or 4 channels";
        return false;
    }
    if (!ensureFolder(folder, error)) return false;
    std::vector<std::uint8_t> png;
    // Captures nothing, so it converts to the plain function pointer stb needs; the vector travels
    // as the context. It appends, so the data may come in several pieces.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        auto* bytes = static_cast<std::uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    // The last argument is the bytes per row: rows follow each other without padding.
    if (!stbi_write_png_to_func(append, &png, image.width, image.height, image.channels,
                                image.pixels.data(), image.width * image.channels)) {
        error = "PNG encoding failed";
        return false;
    }
    std::string temp = tempName(folder);
    // The item is placed only if the write succeeded; either failure removes the temporary file.
    if (!writeNewFile(temp, png.data(), png.size(), error) ||
        !placeItem(temp, folder, photoStem(), ".png", placed, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool saveVideo(const std::string& source, const std::string& folder, std::string& placed,
               std::string& error) {
    std::error_code code;
    // Checked before the folder is created, so a wrong path does not leave an empty album behind.
    if (!fs::is_regular_file(source, code)) {
        error = "there is no video file " + source;
        return false;
    }
    if (!ensureFolder(folder, error)) return false;
    std::string temp = tempName(folder);
    fs::copy_file(source, temp, code);
    if (code) {
        error = "copying " + source + " failed: " + code.message();
        // Reuses code, so the message above has to be built first.
        fs::remove(temp, code);
        return false;
    }
    // copy_file() leaves no descriptor to sync, so the copy is opened again just for fsync().
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) {
        error = "writing " + temp + " failed: " + errnoText();
        ::unlink(temp.c_str());
        return false;
    }
    fs::path file(source);
    // The copy keeps the name of its source, with a number added only if that name is taken.
    if (!placeItem(temp, folder, file.stem().string(), file.extension().string(), placed, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

SavePayload::SavePayload(std::string album) : _album(std::move(album)) {}

// Stores only the path. The file is read when the worker reaches the job, so it must stay in place
// until then.
void SavePayload::addMedia(std::string videoPath) {
    _videos.push_back(std::move(videoPath));
}

// The size and channels are checked only when the image is saved; a bad image then makes the
// commit report false.
void SavePayload::addImage(GalleryImage image) {
    _images.push_back(std::move(image));
}

// State shared between the gallery and its thread. It lives on the heap, and the thread holds a
// plain pointer to it until the destructor has joined.
struct MediaGallery::Worker {
    struct Job {
        SavePayload payload;
        std::string photos;
        std::string videos;
        std::function<void(bool)> done;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    // Without a value, the user's own picture and video folders apply.
    std::optional<std::string> folder;
    std::thread thread;

    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // The condition is tested before waiting, so a job queued before the thread got
                // here is not missed.
                wake.wait(lock, [&] { return stopping || !jobs.empty(); });
                // An empty queue after waking means stopping. While jobs remain they are still
                // taken, so stopping drains the queue.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs without the lock, as does the handler, so a handler may call commit() on the
            // same gallery. The handler runs on this worker thread.
            bool saved = save(job);
            if (job.done) job.done(saved);
        }
    }

    static bool save(const Job& job) {
        if (job.payload.empty()) {
            Log::warning("MediaGallery: nothing to save: the payload holds no item");
            return false;
        }
        // One failed item turns the result false but does not stop the others.
        bool all = true;
        std::string placed;
        std::string error;
        for (const auto& image : job.payload._images) {
            if (saveImage(image, job.photos, placed, error)) {
                Log::info("MediaGallery: saved " + placed);
            } else {
                Log::warning("MediaGallery: cannot save a photo: " + error);
                all = false;
            }
        }
        for (const auto& video : job.payload._videos) {
            if (saveVideo(video, job.videos, placed, error)) {
                Log::info("MediaGallery: saved " + placed);
            } else {
                Log::warning("MediaGallery: cannot save the video " + video + ": " + error);
                all = false;
            }
        }
        return all;
    }
};

MediaGallery::MediaGallery() : _worker(std::make_unique<Worker>()) {}

MediaGallery::~MediaGallery() {
    // A thread cannot join itself, so the handler must not destroy the gallery.
    assert(
        (!_worker->thread.joinable() || _worker->thread.get_id() != std::this_thread::get_id()) &&
        "MediaGallery: destroyed from its own commit handler; destroy it on another thread");
    {
        // Set under the lock, so the worker cannot miss the change between testing its condition
        // and going to sleep.
        std::lock_guard lock(_worker->mutex);
        _worker->stopping = true;
    }
    _worker->wake.notify_one();
    if (_worker->thread.joinable()) _worker->thread.join();
}

void MediaGallery::commit(SavePayload payload, std::function<void(bool saved)> done) {
    // Folders are resolved now, so a commit goes where the gallery pointed when it was made.
    std::string photos = photoFolder(payload.album());
    std::string videos = videoFolder(payload.album());
    {
        // Taken only after the folders are resolved: photoFolder() and videoFolder() lock the same
        // mutex, which is not recursive.
        std::lock_guard lock(_worker->mutex);
        _worker->jobs.push_back({std::move(payload), photos, videos, std::move(done)});
        if (!_worker->thread.joinable())
            _worker->thread = std::thread([w = _worker.get()] { w->run(); });
    }
    _worker->wake.notify_one();
}

Task<bool> MediaGallery::commit(SavePayload payload) {
    assert(Runtime::tryCurrent() &&
           "MediaGallery::commit(): tasks complete through the Runtime; without one, pass a "
           "handler");
    TaskSource<bool> source;
    // The handler holds its own copy of source, because the local one is gone once this function
    // returns, possibly before the worker is done.
    commit(std::move(payload), [source](bool saved) { source.setResult(saved); });
    return source.task();
}

void MediaGallery::setFolder(std::optional<std::string> folder) {
    std::lock_guard lock(_worker->mutex);
    if (folder) {
        // Drops trailing slashes but keeps a lone "/": "/media//" becomes "/media". Jobs already
        // queued keep their folders.
        while (folder->size() > 1 && folder->back() == '/')
            folder->pop_back();
    }
    _worker->folder = std::move(folder);
}

std::string MediaGallery::photoFolder(const std::string& album) const {
    std::optional<std::string> folder;
    {
        std::lock_guard lock(_worker->mutex);
        // Copied under the lock, so that the lookup of the user's folder runs without it.
        folder = _worker->folder;
    }
    std::string base = folder ? *folder : detail::userFolder("XDG_PICTURES_DIR", "Pictures");
    // An empty base stays empty, so that ensureFolder() can report it; adding the album would
    // point to a folder under the root. With the folder "/media" and the album "Trip" the result
    // is "/media/Trip".
    return base.empty() ? base : base + "/" + albumName(album);
}

std::string MediaGallery::videoFolder(const std::string& album) const {
    std::optional<std::string> folder;
    {
        std::lock_guard lock(_worker->mutex);
        folder = _worker->folder;
    }
    std::string base = folder ? *folder : detail::userFolder("XDG_VIDEOS_DIR", "Videos");
    return base.empty() ? base : base + "/" + albumName(album);
}

} // namespace engine
