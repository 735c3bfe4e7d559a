#pragma once
// What every scene test stands on: a device in a temporary folder with its own preference store,
// the runtime on a manual clock, a headless 540x960 screen, scripted touches and the app's scenes
// registered. Objects are found by path from a root of the active scene, inactive ones included.
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "engine/ui/UiRect.h"
#include "scenes/Scenes.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support {

class SceneTestBed : public ::testing::Test {
protected:
    TempFolder tmp;
    engine::ApplicationOverride folders;
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<engine::RenderSystem> render;
    engine::InputSystem input;
    engine::ScriptedInput* script = nullptr;

    explicit SceneTestBed(engine::Platform platform = engine::Application::platform(),
                          varnelar::Deployment deployment = {}) {
        folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
        folders.platform(platform);
        engine::Preferences::reopen();
        rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>());
        render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
            .backend = engine::RenderBackend::Headless, .width = 540, .height = 960});
        render->attach(*rt);
        script = &input.addSource<engine::ScriptedInput>();
        input.attach(*rt);
        varnelar::scenes::registerAll(rt->scenes(), deployment);
    }
    ~SceneTestBed() override {
        input.detach();
        render->detach();
        render.reset();
        rt.reset();
        engine::Preferences::close();
    }

    std::string active() const { return rt->scenes().activeScene().name(); }

    engine::SceneObject* lookUp(std::string_view path) const {
        const auto slash = path.find('/');
        const std::string_view root = path.substr(0, slash);
        for (auto& o : rt->scenes().activeScene().roots()) {
            if (o->name() != root) continue;
            if (slash == std::string_view::npos) return o.get();
            if (auto* t = o->transform().find(path.substr(slash + 1))) return &t->sceneObject();
        }
        return nullptr;
    }
    engine::SceneObject& object(std::string_view path) const {
        auto* o = lookUp(path);
        if (!o) throw std::runtime_error("no object " + std::string(path));
        return *o;
    }
    bool shown(std::string_view path) const { return object(path).isActiveInTree(); }

    // A tap on the middle of the UI element at `path`, then `frames` frames.
    void click(std::string_view path, int frames = 4) {
        auto r = object(path).get<engine::UiRect>()->screenRect();
        script->tap({r.x + r.width / 2, r.y + r.height / 2});
        rt->step(frames);
    }
};

} // namespace testing_support
