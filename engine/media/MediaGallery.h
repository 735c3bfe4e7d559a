#pragma once
// The device gallery on the desktop: photos become PNG files in the user's pictures folder and
// videos are copied into the user's videos folder, each in an album folder ("VarnelAR" unless
// the payload names one). Every item is written to a temporary file and renamed into place
// under a name that is free, so a crash never leaves half an item and nothing is overwritten.
//
//     engine::SavePayload payload;
//     payload.addMedia(recordingPath);
//     bool saved = co_await gallery.commit(std::move(payload)); // on the main thread
#include "engine/core/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Pixels of a photo, 8 bits per channel, top row first.
struct GalleryImage {
    int width = 0;
    int height = 0;
    int channels = 4; // 3 (RGB) or 4 (RGBA)
    std::vector<std::uint8_t> pixels;
};

class SavePayload {
public:
    static constexpr const char* DefaultAlbum = "VarnelAR";

    // An empty album name means the default album.
    explicit SavePayload(std::string album = {});

    void addMedia(std::string videoPath); // copied when the payload is committed
    void addImage(GalleryImage image);

    const std::string& album() const { return _album; }
    bool empty() const { return _videos.empty() && _images.empty(); }

private:
    friend class MediaGallery;
    std::string _album;
    std::vector<std::string> _videos;
    std::vector<GalleryImage> _images;
};

class MediaGallery {
public:
    MediaGallery();
    // Waits for commits still running; their handlers are called first.
    ~MediaGallery();
    MediaGallery(const MediaGallery&) = delete;
    MediaGallery& operator=(const MediaGallery&) = delete;

    // Saves every item of the payload, in the order of commits, on the gallery's own thread,
    // and calls `done` there: true when every item was saved (an empty payload saves nothing
    // and is false). A failed item is logged; the items saved before it stay.
    void commit(SavePayload payload, std::function<void(bool saved)> done);
    // The same as a task for the main thread; completes in a later frame; needs the Runtime.
    Task<bool> commit(SavePayload payload);

    // Puts both kinds into `folder` (album folders inside it) instead of the user's folders;
    // std::nullopt goes back to those. Applies to commits made afterwards.
    void setFolder(std::optional<std::string> folder);

    // Where the next commit puts photos and videos of `album` (empty: the default album);
    // empty when there is no home folder.
    std::string photoFolder(const std::string& album = {}) const;
    std::string videoFolder(const std::string& album = {}) const;

private:
    struct Worker;
    std::unique_ptr<Worker> _worker;
};

} // namespace engine
