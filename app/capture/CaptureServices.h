#pragma once
// What both capture controllers share: the gallery, the recorder settings and the recording
// folder, and the photo pixels in the gallery's layout.
#include "engine/media/MediaGallery.h"
#include "engine/media/Mp4Recorder.h"

#include <memory>
#include <string>

namespace engine {
class Texture;
}

namespace varnelar {

inline constexpr const char* StoragePermission = "android.permission.WRITE_EXTERNAL_STORAGE";

// The app's one gallery (folders can be redirected with setFolder).
engine::MediaGallery& captureGallery();
// Screen size, 30 fps, 48 kHz stereo, 5 909 760 bit/s, a key frame every 3 seconds; the pace
// the app's recordings share (a recording that fell behind makes the next faster or smaller).
engine::Mp4Recorder::Settings recorderSettings(int width, int height);
// The pace the app's recordings share (benchmarks set its rung).
const std::shared_ptr<engine::Mp4Recorder::Pace>& recordingPace();
// Where recordings are written: the persistent data folder.
std::string recordingFolder();
// The texture's pixels (RGB24, rows bottom to top) as the gallery takes them (top row first).
engine::GalleryImage galleryImage(const engine::Texture& texture);

} // namespace varnelar
