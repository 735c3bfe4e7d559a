#pragma once
// A simpler capture controller for screens with separate photo, start and stop buttons beside
// the capture-mode slider: photos of the screen and videos of a set camera, saved to the gallery
// with a 3-second notice.
#include "app/capture/VideoRecording.h"
#include "engine/assets/Texture.h"
#include "engine/audio/AudioListener.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Task.h"
#include "engine/media/Mp4Recorder.h"
#include "engine/render/Camera.h"
#include "engine/ui/Text.h"

#include <memory>
#include <string>

namespace varnelar {

class RecordCapture : public engine::BehaviourComponent<RecordCapture> {
public:
    static constexpr const char* FolderName = "/VarnelAR/";
    static constexpr const char* Record = "record";
    static constexpr const char* Image = "image";
    static constexpr const char* Success = "Success saved";
    static constexpr const char* Failed = "Failed saved";

    engine::Ref<engine::SceneObject> notifPanel;
    engine::Ref<engine::Text> playButtonLabel;
    engine::Ref<engine::Camera> cameraRecorder;
    engine::Ref<engine::AudioListener> audioListener;
    std::shared_ptr<engine::Texture> screenTexture;
    // The recorder, clock and inputs of the current or last recording.
    VideoRecording video;
    std::string FilePath;

    RecordCapture() = default;
    // A copy takes the scene references, not a recording or photo in progress.
    RecordCapture(const RecordCapture& other);

    void StartRecording();
    engine::Task<> StopRecording();
    void Capture();
    engine::Task<> ShareVideo(std::string value);

protected:
    // A recording that failed on its own is noticed here.
    void onFrame() override;

private:
    void failedByItself(const std::string& why);
    void CreateFolderPath();
    engine::Routine ProcessPicture();
    engine::Routine Notification(bool success);
    void switchButtons(bool recording);

    ENGINE_FIELDS(notifPanel, playButtonLabel, cameraRecorder, audioListener, FilePath)
};

} // namespace varnelar
