#include "scenes/Scenes.h"

#include "app/foundation/MainPath.h"
#include "app/foundation/Preferences.h"
#include "app/foundation/SaveAssets.h"
#include "app/sync/DownloadAssetMarker.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/GetFileReources.h"
#include "app/sync/GetTokenURL.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/ProgressRequest.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Scene.h"

namespace varnelar::scenes {
namespace {

using engine::SceneObject;

SceneObject& child(SceneObject& parent, const char* name, bool active = true) {
    auto& o = SceneObject::create(name, parent.transform());
    o.setActive(active);
    return o;
}

// The object that survives scene changes: the scene loader with its overlays, and the values
// later scenes read.
void buildPersistent(engine::Scene& scene, const Deployment& d) {
    auto& app = scene.createObject("App");
    auto& loader = app.addComponent<LoadSceneManager>();
    auto& screen = child(app, "LoadingScreen", false);
    loader.ScreenLoader = &screen;
    loader.popImage = &child(screen, "loadImage").addComponent<FillImage>();
    loader._DummImage = &child(screen, "DummImage").addComponent<FillImage>();
    loader.ObjectLoader = &child(app, "BusyIndicator", false);

    app.addComponent<MainPath>();
    auto& config = app.addComponent<ConfigSettingAPI>();
    config.apiGetFile = d.apiGetFile;
    config.VersionAPI = d.versionApi;
    config.hosts = d.hosts;
    config.apiAddresses = d.apiAddresses.empty() ? config.defaultAddresses() : d.apiAddresses;
    config.setApiKey(d.apiKey);

    auto& version = app.addComponent<AppsVersion>();
    version._Staging = d.stage;
    version._VersionParluneAPI = d.versionParluneApi;
    version._VersionGetFileAPI = d.versionGetFileApi;
    version._applicationVersion = d.appVersion;
    version._VersionText = d.versionText;

    auto& clear = app.addComponent<ClearCache>();
    clear._appVersion = &version;
    clear._thisBuildNeedClearCache = d.clearCache;
}

void buildStartup(engine::Scene& scene, const Deployment& d) {
    buildPersistent(scene, d);

    auto& sync = scene.createObject("Sync");
    sync.addComponent<SaveAssets>();
    sync.addComponent<GetTokenURL>();
    sync.addComponent<GetDlAssets>();
    sync.addComponent<ProgressRequest>();
    auto& notify = sync.addComponent<NotifyScript>();
    auto& markers = sync.addComponent<DownloadAssetMarker>();
    auto& files = sync.addComponent<GetFileReources>();
    files.aPIGetFileSample = &sync.addComponent<APIGetFileSample>();
    sync.addComponent<PlayerPrefModule>();

    auto& ui = scene.createObject("Canvas");
    auto& start = child(ui, StartButton).addComponent<ClickButton>();
    start.onClick.add(&markers, &DownloadAssetMarker::GetAPIData);
    markers._uiButtonCaution = &child(ui, CautionButton).addComponent<ClickButton>();

    auto& popup = child(ui, FailureNotice, false);
    notify.PopNotif = &popup;
    auto& dismiss = child(popup, DismissButton).addComponent<ClickButton>();
    dismiss.onClick.add(&notify, &NotifyScript::NotifyMe);
}

void buildLogin(engine::Scene& scene) {
    scene.createObject("Login");
}

} // namespace

void registerAll(engine::SceneManager& scenes, const Deployment& deployment) {
    scenes.registerScene(StartupName, 0,
                         [deployment](engine::Scene& s) { buildStartup(s, deployment); });
    scenes.registerScene(LoginName, 1, [](engine::Scene& s) { buildLogin(s); });
}

} // namespace varnelar::scenes
