#pragma once
// The capture controller of the AR screen: photos of the whole screen, videos of the main
// camera's view with the scene's sound, a running timer while recording, every item handed to
// the gallery and announced for 3 seconds.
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

#include <chrono>
#include <memory>
#include <string>

namespace varnelar {

class RecordUI : public engine::BehaviourComponent<RecordUI> {
public:
    static inline engine::Ref<RecordUI> Current;

    static constexpr const char* MainCameraTag = "MainCamera";
    static constexpr const char* FolderName = "/Varnel AR+/";
    static constexpr const char* Video = "Video";
    static constexpr const char* Photo = "Photo";
    static constexpr const char* Saved = " is saved!";
    static constexpr const char* Failed = "Failed to save!";

    engine::Ref<engine::SceneObject> notifPanel;
    engine::Ref<engine::SceneObject> _ButtonChild;
    engine::Ref<engine::Text> playButtonLabel;
    engine::Ref<engine::Text> TextTimer;
    engine::Ref<engine::Camera> cameraRecorder;
    engine::Ref<engine::AudioListener> audioListener;
    std::shared_ptr<engine::Texture> screenTexture;
    // The recorder, clock and inputs of the current or last recording.
    VideoRecording video;
    bool _Recording = false;
    std::chrono::milliseconds datee{0};
    float _Time = 0;
    std::string FilePath;

    engine::SceneObject* buttonChild() const { return _ButtonChild.get(); }
    bool recording() const { return _Recording; }
    float time() const { return _Time; }
    // Between the stop and the written file (`recording` is still true then).
    bool finishing() const { return _finishing; }

    RecordUI() = default;
    // A copy takes the scene references, not a recording or photo in progress.
    RecordUI(const RecordUI& other);

    void StartRecording();
    engine::Task<> StopRecording();
    void Capture();
    engine::Task<> ShareVideo(std::string value);

    // "mm:ss" of a time span; the hours are not shown.
    static std::string timerText(std::chrono::milliseconds span);

protected:
    void onCreate() override { Current = this; }
    void onFrame() override;

private:
    void InitCamera();
    void CreateFolderPath();
    engine::Routine ProcessPicture();
    engine::Routine Notification(bool success, std::string value);
    void backToIdle();
    void failedByItself(const std::string& why);

    bool _finishing = false;

    ENGINE_FIELDS(notifPanel, _ButtonChild, playButtonLabel, TextTimer, cameraRecorder,
                  audioListener, _Recording, _Time, FilePath)
};

} // namespace varnelar
