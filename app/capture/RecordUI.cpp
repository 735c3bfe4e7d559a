/*
 * Runs the photo and video controls with a running timer, a single recording at a time. _Recording
 * guards the start and drives the timer, _finishing guards the stop while the file is being
 * completed, and backToIdle clears both on every way out. Finished videos and photos meet in
 * ShareVideo, which saves them to the gallery and ends with a notice. Failures of a running
 * recording are picked up by polling, in onFrame and again in StopRecording.
 */
#include "app/capture/RecordUI.h"

#include "app/capture/CaptureServices.h"
#include "app/ui/AudioFx.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/media/Permissions.h"
#include "engine/platform/Application.h"
#include "engine/render/Screen.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace varnelar {

RecordUI::RecordUI(const RecordUI& other)
    : BehaviourComponent(other), notifPanel(other.notifPanel), _ButtonChild(other._ButtonChild),
      playButtonLabel(other.playButtonLabel), TextTimer(other.TextTimer),
      cameraRecorder(other.cameraRecorder), audioListener(other.audioListener) {}

namespace {
void playFx(int clip) {
    if (AudioFx::audioFx) AudioFx::audioFx->playSoundFx(clip);
}
} // namespace

// Minutes and seconds, both cut down and not rounded: 125,300 ms gives 2 and 5, so "02:05". Hours
// are dropped, so 3,600,000 ms shows "00:00" again, and negative spans count as zero. The five
// characters and the end mark fit the buffer.
std::string RecordUI::timerText(std::chrono::milliseconds span) {
    using namespace std::chrono;
    const auto total = span.count() < 0 ? 0 : span.count();
    const long long minutes = total / 60'000 % 60;
    const long long seconds = total / 1000 % 60;
    char text[8];
    std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, seconds);
    return text;
}

// Looked up again for each start and photo, so a camera set earlier is replaced by the one tagged
// now.
void RecordUI::InitCamera() {
    cameraRecorder = engine::Camera::tagged(MainCameraTag);
}

void RecordUI::CreateFolderPath() {
    FilePath = engine::Application::persistentDataFolder() + FolderName;
    std::error_code ec;
    std::filesystem::create_directories(FilePath, ec);
}

void RecordUI::StartRecording() {
    if (!engine::Permissions::isGranted(StoragePermission)) {
        engine::Permissions::request(StoragePermission);
        return;
    }
    // A second start would replace the running recorder and lose its file.
    if (_Recording) {
        engine::Log::info("RecordUI: already recording; start ignored");
        return;
    }
    InitCamera();
    if (!cameraRecorder) {
        engine::Log::warning(
            "RecordUI: no camera tagged \"MainCamera\" is drawn; nothing to record");
        return;
    }
    // Set before the recorder starts; if the start fails, backToIdle takes it back together with
    // the button child.
    _Recording = true;
    if (_ButtonChild) _ButtonChild->setActive(true);
    if (!video.start(*cameraRecorder, audioListener.get())) {
        // The recorder logged why; nothing runs, so the controller is idle again.
        backToIdle();
        return;
    }
}

void RecordUI::failedByItself(const std::string& why) {
    engine::Log::warning("RecordUI: the recording failed: " + why);
    backToIdle();
    startRoutine(Notification(false, Video));
}

void RecordUI::onFrame() {
    // Polled before the flag is tested: a failure clears _Recording, so the timer text just
    // emptied is not written again in this frame.
    if (auto failure = video.poll()) failedByItself(*failure);
    if (!_Recording) return;
    _Time += engine::Time::frameTime();
    // Rounded to whole milliseconds: 1.9996 s becomes 2000 ms and shows "00:02", where cutting
    // would still show "00:01".
    datee = std::chrono::milliseconds(std::llround(double(_Time) * 1000));
    if (TextTimer) TextTimer->setText(timerText(datee));
}

void RecordUI::backToIdle() {
    _Recording = false;
    _finishing = false;
    if (_ButtonChild) _ButtonChild->setActive(false);
    _Time = 0;
    if (TextTimer) TextTimer->setText("");
}

engine::Task<> RecordUI::StopRecording() {
    // Comes first because _Recording is still set while the file is being finished, and a second
    // stop would otherwise reach video.stop() again.
    if (_finishing) {
        engine::Log::info("RecordUI: the video is still being finished; stop ignored");
        co_return;
    }
    if (auto failure = video.poll()) {
        failedByItself(*failure);
        co_return;
    }
    if (!_Recording || !video.running()) {
        engine::Log::info("RecordUI: not recording; stop ignored");
        co_return;
    }
    // _Recording stays set during the wait below, so a new start is refused until the recorder is
    // done with the file.
    _finishing = true;
    std::string path;
    try {
        // Up to the stop, with the last picture held to it.
        path = co_await video.stop();
    } catch (const std::exception& e) {
        // The recorder said what it did with the file; the next recording can start.
        engine::Log::warning(std::string("RecordUI: the video was not written: ") + e.what());
        backToIdle();
        co_return;
    }
    // Idle before the gallery save, which is not awaited. FilePath must be set before ShareVideo,
    // which reads the video's path from it.
    backToIdle();
    FilePath = path;
    ShareVideo(Video);
    playFx(1);
}

void RecordUI::Capture() {
    startRoutine(ProcessPicture());
}

engine::Routine RecordUI::ProcessPicture() {
    InitCamera();
    co_await engine::wait::endOfFrame();
    const int w = engine::Screen::width(), h = engine::Screen::height();
    screenTexture = engine::Texture::create(w, h, engine::PixelFormat::RGB24, true);
    const bool read = screenTexture->readPixels({0, 0, w, h}, 0, 0);
    screenTexture->apply();
    if (!read) {
        // A black picture must not be announced as a saved photo.
        engine::Log::warning("RecordUI: the screen could not be read; no photo");
        startRoutine(Notification(false, Photo));
        co_return;
    }
    playFx(0);
    CreateFolderPath();
    ShareVideo(Photo);
}

engine::Task<> RecordUI::ShareVideo(std::string value) {
    if (!engine::Permissions::isGranted(StoragePermission))
        engine::Permissions::request(StoragePermission);
    bool result = false;
    // Asked again right after the request: if the permission is not granted by now, nothing is
    // committed, result stays false and the failed notice appears.
    if (engine::Permissions::isGranted(StoragePermission)) {
        engine::SavePayload payload;
        if (value == Video)
            payload.addMedia(FilePath);
        else if (screenTexture)
            payload.addImage(galleryImage(*screenTexture));
        try {
            result = co_await captureGallery().commit(std::move(payload));
        } catch (const std::exception& e) {
            engine::Log::warning(std::string("RecordUI: saving failed: ") + e.what());
            co_return;
        }
    }
    startRoutine(Notification(result, value));
}

// A success names what was saved by putting value before Saved; a failure shows the same text for
// photos and videos.
engine::Routine RecordUI::Notification(bool success, std::string value) {
    if (notifPanel) notifPanel->setActive(true);
    if (playButtonLabel) playButtonLabel->setText(success ? value + Saved : Failed);
    co_await engine::wait::seconds(3);
    if (notifPanel) notifPanel->setActive(false);
}

} // namespace varnelar
