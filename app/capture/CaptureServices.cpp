#include "app/capture/CaptureServices.h"

#include "app/foundation/Config.h"
#include "engine/assets/Texture.h"
#include "engine/platform/Application.h"

#include <algorithm>

namespace varnelar {

// Built on the first call and shared by all later ones, so a folder redirected once applies to
// every caller.
engine::MediaGallery& captureGallery() {
    static engine::MediaGallery gallery;
    return gallery;
}

engine::Mp4Recorder::Settings recorderSettings(int width, int height) {
    engine::Mp4Recorder::Settings s;
    s.width = width;
    s.height = height;
    s.frameRate = Config::RECORDING_FRAMERATE;
    s.audioSampleRate = Config::RECORDING_AUDIO_BR;
    s.audioChannels = 2;
    s.videoBitRate = 5909760; // 960 x 540 x 11.4
    s.keyFrameInterval = 3;   // seconds
    s.pace = recordingPace();
    return s;
}

const std::shared_ptr<engine::Mp4Recorder::Pace>& recordingPace() {
    // One for all the app's recordings: after one that could not keep up, the next starts with
    // the faster encoder, then smaller.
    static const auto pace = std::make_shared<engine::Mp4Recorder::Pace>();
    return pace;
}

std::string recordingFolder() {
    return engine::Application::persistentDataFolder();
}

engine::GalleryImage galleryImage(const engine::Texture& texture) {
    engine::GalleryImage image;
    image.width = texture.width();
    image.height = texture.height();
    // Four bytes per pixel keep four channels, everything else is taken as three; a two-byte
    // format therefore fails the comparison below and returns without pixels.
    image.channels = texture.bytesPerPixel() == 4 ? 4 : 3;
    const auto raw = texture.rawData();
    const std::size_t row = static_cast<std::size_t>(image.width) * image.channels;
    image.pixels.resize(row * image.height);
    if (texture.bytesPerPixel() != image.channels || raw.size() < image.pixels.size())
        return image.pixels.clear(), image; // not a photo format: the gallery refuses it
    // Rows are copied in reverse: at height 1080, output row 0 comes from texture row 1079 and row
    // 1079 from row 0.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(raw.begin() + static_cast<long>(row * (image.height - 1 - y)), row,
                    image.pixels.begin() + static_cast<long>(row * y));
    return image;
}

} // namespace varnelar
