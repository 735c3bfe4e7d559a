#pragma once
// A run of the app cut down to what the AR content needs: a first scene that makes the
// kept-across-scenes objects (scene loader with its busy indicator, storage root, content pool)
// and an AR scene with the AR screen's overlays, the marker loader and, when a test wants one,
// an image tracker. Marker images and content bundles are real files in a temporary folder,
// made by the sample generator.
#include "app/ar/ARCamObject.h"
#include "app/ar/MarqenMarkerLoader.h"
#include "app/ar/PublicManager.h"
#include "app/datasets/AssetsDataMarker.h"
#include "app/foundation/MainPath.h"
#include "app/ui/LoadSceneManager.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "tools/SampleContent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace artest {

using engine::Ref;
using engine::SceneObject;

inline SceneObject& child(SceneObject& parent, const char* name, bool active = false) {
    auto& o = SceneObject::create(name, parent.transform());
    o.setActive(active);
    return o;
}

struct ArWorld : ::testing::Test {
    TempFolder tmp;
    engine::ApplicationOverride folders;
    std::unique_ptr<engine::Runtime> rt;
    Ref<SceneObject> busy;
    // Run at the end of the AR scene's builder.
    std::function<void(engine::Scene&)> addToArScene;

    ArWorld() {
        folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
        folders.platform(engine::Platform::Android);
        engine::Preferences::reopen();
        rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>(1.0 / 30));
        rt->scenes().registerScene("Start", 0, [this](engine::Scene& s) {
            auto& app = s.createObject("App");
            auto& loader = app.add<varnelar::LoadSceneManager>();
            busy = &child(app, "BusyIndicator");
            loader.ObjectLoader = busy;
            app.add<varnelar::MainPath>();
            s.createObject("PublicManager").add<varnelar::PublicManager>();
        });
        rt->scenes().registerScene("AR", 1, [this](engine::Scene& s) { buildAr(s); });
        rt->scenes().loadSceneNow(0);
        rt->step();
        engine::FileSystem::createDirectory(markerFolder());
    }
    ~ArWorld() override {
        stepUntil([] { return engine::Bundle::decoding() == 0; });
        rt.reset();
        engine::Preferences::close();
    }

    void buildAr(engine::Scene& s) {
        auto& camObject = s.createObject("ARCamera");
        camObject.add<engine::Camera>();
        auto& screen = s.createObject("ARScreen");
        auto& ar = screen.add<varnelar::ARCamObject>();
        ar._Camera = &camObject;
        auto& panels = screen.add<varnelar::SetUIManager>();
        panels.PanelHelp = &child(screen, "PanelHelp");
        panels.PanelSetting = &child(screen, "PanelSetting");
        panels.PanelRecord = &child(screen, "PanelRecord");
        auto& ui = screen.add<varnelar::UIManager>();
        ui.CameraAR = &camObject;
        ui.GamePointer = &child(screen, "GamePointer");
        ui.BlankScreen = &child(screen, "BlankScreen", true);
        auto& features = child(screen, "SP_Features");
        ui.SP_Features = &features;
        ui.OceanZone = &child(features, "OceanZone");
        ui.MarineLib = &child(features, "MarineLib");
        ui.VRMode = &child(features, "VRMode");
        ui.Panel_MarineZone = &child(screen, "Panel_MarineZone");
        ui.Panel_OceanZone = &child(screen, "Panel_OceanZone");
        ui.IsMarkerObject = &child(screen, "IsMarkerObject");
        screen.add<varnelar::AssetsDataMarker>();
        screen.add<varnelar::MarqenMarkerLoader>();
        if (addToArScene) addToArScene(s);
    }

    static varnelar::PublicManager& pool() { return *varnelar::PublicManager::publicManager; }
    static varnelar::UIManager& ui() { return *varnelar::UIManager::instance; }
    static std::string storageRoot() { return varnelar::MainPath::_CurrentPath->TmpDataPath(); }
    static std::string markerFolder() { return varnelar::MainPath::_CurrentPath->markerFolder(); }

    static void writeFile(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(engine::FileSystem::writeAllText(path, bytes)) << path;
    }
    // A marker image of the sample kind, and the content bundle of the same name.
    static void addMarker(const std::string& name, int width = 320, int height = 240) {
        auto jpeg = tools::sampleMarker(name, 1, 5, width, height);
        ASSERT_TRUE(engine::FileSystem::writeAllBytes(markerFolder() + name + ".jpg", jpeg));
    }
    static void addBundle(const std::string& name,
                          tools::SampleModel model = tools::SampleModel::Shell) {
        writeFile(storageRoot() + name, tools::sampleBundle(name, model, 3));
    }
    static void addProduct(const std::string& name) {
        addMarker(name);
        addBundle(name);
    }

    void enterAr() { rt->scenes().loadSceneNow("AR"); }
    // Steps frames until `done`; bundle decoding and file transfers run on other threads, so
    // between frames the thread only yields. False after 30 s of real time.
    bool stepUntil(const std::function<bool()>& done, int maxFrames = 1'000'000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int i = 0; i < maxFrames && !done(); ++i) {
            if (std::chrono::steady_clock::now() > end) return false;
            rt->step();
            std::this_thread::yield();
        }
        return done();
    }
    static SceneObject* target(const std::string& name) {
        for (auto& o : engine::scenes().activeScene().roots())
            if (o->name() == name) return o.get();
        return nullptr;
    }
    bool allLoaded() const { return !ui().BlankScreen->activeFlag(); }
};

} // namespace artest
