/*
 * Records a set camera or photographs the screen, then hands the result to the gallery and shows a
 * notice. Videos go from StartRecording through StopRecording to ShareVideo, with FilePath
 * carrying the finished file between them; photos go from Capture through ProcessPicture, with
 * screenTexture carrying the pixels. The video object is polled each frame, because a recording
 * can fail without a stop being asked for.
 */
#include "app/capture/RecordCapture.h"

#include "app/capture/CaptureServices.h"
#include "app/capture/SliderHandlerCapture.h"
#include "engine/core/Log.h"
#include "engine/media/Permissions.h"
#include "engine/platform/Application.h"
#include "engine/render/Screen.h"

#include <exception>
#include <filesystem>

namespace varnelar {

RecordCapture::RecordCapture(const RecordCapture& other)
    : BehaviourComponent(other), notifPanel(other.notifPanel),
      playButtonLabel(other.playButtonLabel), cameraRecorder(other.cameraRecorder),
      audioListener(other.audioListener) {}

void RecordCapture::switchButtons(bool recording) {
    SliderHandlerCapture* slider = SliderHandlerCapture::instance.get();
    if (!slider) return;
    if (slider->startRecord) slider->startRecord->setActive(!recording);
    if (slider->stopRecord) slider->stopRecord->setActive(recording);
}

// FilePath becomes the folder here, replacing the path of the last video. With the error code
// overload a folder that cannot be made throws nothing, and the photo goes on.
void RecordCapture::CreateFolderPath() {
    FilePath = engine::Application::persistentDataFolder() + FolderName;
    std::error_code ec;
    std::filesystem::create_directories(FilePath, ec);
}

void RecordCapture::StartRecording() {
    if (!engine::Permissions::isGranted(StoragePermission)) {
        // The answer is not waited for: this call ends here, and recording needs another start
        // once the permission is granted.
        engine::Permissions::request(StoragePermission);
        return;
    }
    // Without a recording flag of its own, the recorder tells whether one runs: replacing it
    // would lose that file.
    if (video.recorder() && video.recorder()->state() != engine::Mp4Recorder::State::Idle) {
        engine::Log::info("RecordCapture: already recording; start ignored");
        return;
    }
    if (!cameraRecorder) {
        engine::Log::warning("RecordCapture: no camera is set; nothing to record");
        return;
    }
    switchButtons(true);
    if (!video.start(*cameraRecorder, audioListener.get()))
        switchButtons(false); // nothing runs: the start button comes back
}

void RecordCapture::onFrame() {
    if (auto failure = video.poll()) failedByItself(*failure);
}

void RecordCapture::failedByItself(const std::string& why) {
    engine::Log::warning("RecordCapture: the recording failed: " + why);
    switchButtons(false);
    startRoutine(Notification(false));
}

engine::Task<> RecordCapture::StopRecording() {
    switchButtons(false);
    // Polled before running() is asked, so that a failure since the last frame gets its notice
    // instead of passing as "not recording".
    if (auto failure = video.poll()) {
        failedByItself(*failure);
        co_return;
    }
    if (!video.running()) {
        engine::Log::info("RecordCapture: not recording; stop ignored");
        co_return;
    }
    try {
        // FilePath changes only when the stop succeeds; an exception leaves the earlier path in
        // place.
        FilePath = co_await video.stop();
    } catch (const std::exception& e) {
        engine::Log::warning(std::string("RecordCapture: the video was not written: ") + e.what());
        co_return;
    }
    ShareVideo(Record);
}

void RecordCapture::Capture() {
    startRoutine(ProcessPicture());
}

engine::Routine RecordCapture::ProcessPicture() {
    // Waits until the frame is drawn, so that the photo shows the finished picture of this frame.
    co_await engine::wait::endOfFrame();
    const int w = engine::Screen::width(), h = engine::Screen::height();
    screenTexture = engine::Texture::create(w, h, engine::PixelFormat::RGB24, true);
    const bool read = screenTexture->readPixels({0, 0, w, h}, 0, 0);
    screenTexture->apply();
    if (!read) {
        engine::Log::warning("RecordCapture: the screen could not be read; no photo");
        startRoutine(Notification(false));
        co_return;
    }
    CreateFolderPath();
    ShareVideo(Image);
}

// Only the value Record sends the file at FilePath; any other value sends screenTexture. Both must
// be set before the call. A commit that returns false leads to the failed notice.
engine::Task<> RecordCapture::ShareVideo(std::string value) {
    engine::Log::debug(value);
    engine::SavePayload payload;
    if (value == Record)
        payload.addMedia(FilePath);
    else if (screenTexture)
        payload.addImage(galleryImage(*screenTexture));
    bool result = false;
    try {
        result = co_await captureGallery().commit(std::move(payload));
    } catch (const std::exception& e) {
        engine::Log::warning(std::string("RecordCapture: saving failed: ") + e.what());
        co_return;
    }
    startRoutine(Notification(result));
}

engine::Routine RecordCapture::Notification(bool success) {
    if (notifPanel) notifPanel->setActive(true);
    if (playButtonLabel) playButtonLabel->setText(success ? Success : Failed);
    co_await engine::wait::seconds(3);
    if (notifPanel) notifPanel->setActive(false);
}

} // namespace varnelar
