/*
 * Builds the whole engine around the AR scene in one constructor and brings it to the point where
 * a recording can start; helpers then press the shutter, step frames and look up the results.
 * Tests move the runtime on by stepping it, so a condition that takes several frames has to be
 * waited for with stepUntil. Scene objects are reached by slash-separated paths, and saved media
 * by listing the gallery folder. The permission policy, gallery folder and preference store are
 * global state that outlives a fixture object, so the destructor resets or closes them for the
 * next test.
 */
#pragma once
// The AR scene drawn headless, with its record panel shown, the loopback sound device, the
// gallery redirected into a temporary folder and a scripted permission policy.
#include "app/ar/ARCamObject.h"
#include "app/capture/CaptureServices.h"
#include "app/capture/RecordUI.h"
#include "app/capture/SliderHandlerCapture.h"
#include "app/ui/AudioFx.h"
#include "app/ui/UIManager.h"
#include "engine/audio/Audio.h"
#include "engine/audio/AudioProbe.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/media/Permissions.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "engine/ui/UiRect.h"
#include "scenes/ArScene.h"
#include "scenes/Scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace capturetest {

// A disk that fills up while it lives: every write past `bytes` into any file fails.
struct FileSizeLimit {
    rlimit saved{};
    explicit FileSizeLimit(rlim_t bytes) {
        // By default this signal ends the process; ignored, a write past the limit returns an
        // error that the code under test can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        // Lowers the soft limit alone. An unprivileged process cannot raise a lowered hard limit
        // again, so the destructor could not restore it.
        rlimit limit{bytes, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

// Tones of the effect clips: 0 photo, 1 video end, 2 food drop.
inline constexpr double ClipHz[] = {1500, 2250, 3000};

struct ArCapture : ::testing::Test {
    TempFolder tmp;
    engine::ApplicationOverride folders;
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<engine::RenderSystem> render;
    engine::InputSystem input;
    engine::ScriptedInput* script = nullptr;
    engine::LogCapture log;
    varnelar::RecordUI* ui = nullptr;

    explicit ArCapture(int width = 180, int height = 320) {
        // The folders are redirected before the preference store is reopened and the scene loaded,
        // so both find the temporary ones.
        folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
        folders.platform(engine::Platform::Android);
        engine::Permissions::setPolicy(engine::PermissionPolicy::Granted);
        varnelar::captureGallery().setFolder(tmp / "gallery");
        engine::Preferences::reopen();
        rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>());
        engine::Audio::useDevice(engine::AudioDevice::openLoopback());
        render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
            .backend = engine::RenderBackend::Headless, .width = width, .height = height});
        render->attach(*rt);
        script = &input.addSource<engine::ScriptedInput>();
        input.attach(*rt);
        varnelar::scenes::registerAll(rt->scenes(), varnelar::Deployment{});
        rt->scenes().loadSceneNow(varnelar::scenes::ArName);
        rt->step(2);
        // The state the content loading leaves: cover off, pointer on, record panel shown.
        auto& m = *varnelar::UIManager::instance;
        m.BlankScreen->setActive(false);
        m.AssetMarker(true);
        varnelar::ARCamObject::instance->RefreshCamera();
        m.ActivatedCamera(true);
        auto& fx = *varnelar::AudioFx::audioFx;
        // Stops at the shorter of the two lists, so a scene with fewer effect slots is not written
        // past its end.
        for (std::size_t i = 0; i < std::size(ClipHz) && i < fx.clipFx.size(); ++i)
            fx.clipFx[i] = audiotest::tone("clip" + std::to_string(i), ClipHz[i], 0.4);
        rt->step();
        // Borrowed from the scene: not to be used once the runtime is gone.
        ui = varnelar::RecordUI::Current.get();
    }
    ~ArCapture() override {
        // Input and renderer were attached to the runtime, so both let go while it still exists.
        input.detach();
        render->detach();
        render.reset();
        rt.reset();
        engine::Preferences::close();
        varnelar::captureGallery().setFolder(std::nullopt);
        engine::Permissions::setPolicy(engine::PermissionPolicy::Granted);
    }

    // The part before the first slash names a root, the rest is looked up below it:
    // "ArUi/PanelRecord/Hint" searches "PanelRecord/Hint" under "ArUi". A root without a match
    // does not end the search, so a later root of the same name gets its turn. Throws when nothing
    // fits, so callers need no null check.
    engine::SceneObject& object(std::string_view path) const {
        const auto slash = path.find('/');
        for (auto& o : rt->scenes().activeScene().roots()) {
            if (o->name() != path.substr(0, slash)) continue;
            if (slash == std::string_view::npos) return *o;
            if (auto* t = o->transform().find(path.substr(slash + 1))) return t->sceneObject();
        }
        throw std::runtime_error("no object " + std::string(path));
    }
    bool shown(std::string_view path) const { return object(path).isActiveInTree(); }
    std::string text(std::string_view path) const {
        return object(path).get<engine::Text>()->text();
    }
    engine::vec2 centre(std::string_view path) const {
        auto r = object(path).get<engine::UiRect>()->screenRect();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }

    static constexpr const char* Shutter = "ArUi/PanelRecord/RecordButton";
    // A press on the shutter held for `frames` frames (of 1/60 s), then released.
    void holdShutter(int frames) {
        script->press(centre(Shutter)).nextFrame(frames).release();
        // The extra step plays the release itself: a hold of 30 frames takes 31 steps.
        rt->step(frames + 1);
    }
    // Steps until `done` or about 20 s of waiting for the encoder or the gallery.
    bool stepUntil(const std::function<bool()>& done, int maxFrames = 4000) {
        return rt->stepUntil(done, maxFrames);
    }
    static std::vector<std::string> files(const std::string& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error code a missing folder gives an empty list and no exception, as before the
        // first save.
        for (auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.is_regular_file()) out.push_back(e.path().string());
        // Directory order is unspecified; sorting makes the result repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> photos() const { return files(tmp / "gallery/VarnelAR/"); }
    // Counts log lines equal to the whole text; a line that merely contains it is not counted.
    int count(const std::string& line) const {
        auto t = log.texts();
        return static_cast<int>(std::count(t.begin(), t.end(), line));
    }
};

} // namespace capturetest
