/*
 * Registers the app's four scenes and builds two of them, start-up and login, object by object in
 * code. registerAll hands the engine one builder per scene, and the AR and game builders are
 * declared elsewhere. The start-up builder first makes or finds the persistent App object, then
 * creates the download components, and last the controls that call into them. App is reached again
 * through static pointers, so a second build of the start-up scene reuses it. Components are
 * joined by plain pointers and click bindings, so each target has to exist before the line that
 * refers to it.
 */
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
#include "app/ui/BusySpinner.h"
#include "app/ui/LoadSceneManager.h"
#include "app/ui/SafetyNotes.h"
#include "engine/core/Operations.h"
#include "engine/core/Scene.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/ui/PointerRouter.h"
#include "scenes/ArScene.h"
#include "scenes/GameScene.h"
#include "scenes/Look.h"
#include "scenes/Sounds.h"

#include <iostream>

namespace varnelar::scenes {
namespace {

using engine::SceneObject;
using engine::vec2;
using engine::vec4;
namespace colour = look::palette;

// Anchors are fractions of the parent with y pointing up, so an offset under Top is negative to
// move down and one under Bottom is positive to move up.
constexpr vec2 Top{0.5f, 1}, Centre{0.5f, 0.5f}, Bottom{0.5f, 0};

// Each scene built here makes its own camera, because the persistent App object carries none. The
// background colour shows wherever no UI panel covers the view.
void camera(engine::Scene& scene, engine::Color background) {
    auto& o = scene.createObject("Main Camera");
    o.setTag(engine::Camera::MainCameraTag);
    o.add<engine::Camera>().setBackgroundColor(background);
}

// The object that survives scene changes: the scene loader with its overlays (drawn above every
// scene), the event system, and the values later scenes read.
AppsVersion& buildPersistent(engine::Scene& scene, const Deployment& d) {
    // Layer 100 against the 0 given to the scenes' own roots is what puts these overlays on top.
    auto& app = look::uiRoot(scene.createObject("App"), 100);
    app.add<engine::PointerRouter>();
    auto& loader = app.add<LoadSceneManager>();

    // Created inactive, like the busy indicator below; the loader receives pointers to both
    // objects so that it can show them when needed.
    auto& screen = look::fill(app, "LoadingScreen", vec4(0), false);
    look::panel(screen, colour::deepSea);
    look::label(look::place(screen.sceneObject(), "Title", Centre, {0, 260}, {900, 120}),
                "Loading ocean content", 64, colour::foam);
    look::label(look::place(screen.sceneObject(), "Hint", Centre, {0, 160}, {900, 80}),
                "Keep the app open while files download", 40, colour::mist);
    auto& bar = look::place(screen.sceneObject(), "Bar", Centre, {0, 0}, {840, 56});
    look::panel(bar, colour::track).setHitTarget(false);
    // The loader keeps the fill image, not the bar around it: the track stays at full width while
    // the fill over it grows. The thinner file bar below is split the same way.
    loader.popImage =
        &look::horizontalFill(look::fill(bar.sceneObject(), "loadImage"), colour::teal);
    auto& fileBar = look::place(screen.sceneObject(), "FileBar", Centre, {0, -70}, {840, 16});
    look::panel(fileBar, colour::track).setHitTarget(false);
    loader._DummImage =
        &look::horizontalFill(look::fill(fileBar.sceneObject(), "DummImage"), colour::sand);
    loader.ScreenLoader = &screen.sceneObject();

    auto& busy = look::place(app, "BusyIndicator", Bottom, {0, 360}, {160, 160}, false);
    auto& ring = look::panel(busy, colour::teal);
    // The radial fill style has an effect only on an image in Filled mode, so both settings belong
    // together.
    ring.setType(engine::ImageMode::Filled);
    ring.setFillStyle(engine::FillStyle::Radial360);
    ring.setHitTarget(false);
    busy.sceneObject().add<BusySpinner>();
    loader.ObjectLoader = &busy.sceneObject();

    app.add<MainPath>();
    auto& config = app.add<ConfigSettingAPI>();
    config.apiGetFile = d.apiGetFile;
    config.VersionAPI = d.versionApi;
    config.hosts = d.hosts;
    // An empty list in the deployment means the component's own defaults. The call comes after the
    // fields above are set, so keep that order in case the defaults draw on them.
    config.apiAddresses = d.apiAddresses.empty() ? config.defaultAddresses() : d.apiAddresses;
    config.setApiKey(d.apiKey);

    auto& version = app.add<AppsVersion>();
    version._Staging = d.stage;
    version._VersionParluneAPI = d.versionParluneApi;
    version._VersionGetFileAPI = d.versionGetFileApi;
    version._applicationVersion = d.appVersion;
    version._VersionText = d.versionText;

    auto& clear = app.add<ClearCache>();
    // Both components sit on the App object, so this pointer stays good for as long as the
    // component holding it.
    clear._appVersion = &version;
    clear._thisBuildNeedClearCache = d.clearCache;
    return version;
}

// The start screen's safety text: a card over the screen, closed by its own button.
void buildSafetyPanel(engine::SceneObject& ui, engine::Button& opener, const std::string& text) {
    auto& panel = look::fill(ui, SafetyPanel, vec4(0), false);
    look::panel(panel, colour::shade);
    auto& card = look::place(panel.sceneObject(), "Card", Centre, {0, 0}, {940, 860});
    look::panel(card, colour::foam);
    look::label(look::place(card.sceneObject(), "Heading", Top, {0, -90}, {840, 90}),
                "Safety notes", 60, colour::deepSea);
    look::label(look::place(card.sceneObject(), "Text", Centre, {0, 30}, {840, 500}), text, 40,
                colour::sea);
    auto& close = look::button(card.sceneObject(), SafetyCloseButton, "Close", Bottom, {0, 110},
                               {360, 120}, colour::teal);
    // The component goes on the ui root and not on the panel, which starts inactive: the object
    // that opens the panel must itself be active.
    auto& notes = ui.add<SafetyNotes>();
    notes.Panel = &panel.sceneObject();
    // The method is named by a string, which the compiler does not check against SafetyNotes.
    // Renaming Open or Close there means changing the text here too.
    engine::bind(opener.onClick, notes, "Open");
    engine::bind(close.onClick, notes, "Close");
}

// Runs once for every load of the start-up scene, so everything it creates directly is fresh each
// time, while App and the sound player are created only if they do not exist yet.
void buildStartup(engine::Scene& scene, const Deployment& d, const Options& options) {
    camera(scene, colour::deepSea);
    // "Try again" builds this scene anew; what survives scene changes is there already.
    auto& version = LoadSceneManager::loadSceneManager && AppsVersion::instance
                        ? *AppsVersion::instance
                        : buildPersistent(scene, d);
    addSoundPlayer(scene, options.decodeSounds);

    // These components belong to the scene and not to App, so "Try again" starts with new ones and
    // no download state is carried over in their fields.
    auto& sync = scene.createObject("Sync");
    sync.add<SaveAssets>();
    sync.add<GetTokenURL>();
    sync.add<GetDlAssets>();
    sync.add<ProgressRequest>();
    auto& notify = sync.add<NotifyScript>();
    auto& markers = sync.add<DownloadAssetMarker>();
    auto& files = sync.add<GetFileReources>();
    files.aPIGetFileSample = &sync.add<APIGetFileSample>();
    sync.add<PlayerPrefModule>();

    auto& ui = look::uiRoot(scene.createObject("UiRoot"), 0);
    look::panel(look::fill(ui, "Background"), colour::sea).setHitTarget(false);
    look::label(look::place(ui, "Title", Top, {0, -360}, {1000, 160}), "VarnelAR", 120,
                colour::foam);
    look::label(look::place(ui, "Tagline", Top, {0, -480}, {1000, 80}),
                "Bring your printed ocean to life", 44, colour::mist);

    auto& start =
        look::button(ui, StartButton, "Start", Centre, {0, -120}, {620, 150}, colour::teal);
    // Start goes straight to the marker component, which makes GetAPIData the entry point of the
    // download from this screen.
    engine::bind(start.onClick, markers, "GetAPIData");
    markers.startControl = &start;
    auto& caution = look::button(ui, CautionButton, "Safety notes", Centre, {0, -310}, {620, 120},
                                 colour::coral);
    markers._uiButtonCaution = &caution;

    // The version component outlives this scene, but the label does not. The pointer is therefore
    // set on every build, replacing the one to the previous scene's label.
    version._UIText = &look::label(look::place(ui, "Version", Bottom, {0, 70}, {1000, 60}),
                                   d.versionText, 34, colour::mist);

    // The failure notice: a dimmed screen with a card naming the cause, dismissed by its OK
    // button or left by "Try again" below it.
    auto& notice = look::fill(ui, FailureNotice, vec4(0), false);
    // The dimming panel keeps its hit target, unlike the background, so that touches beside the
    // card do not reach the buttons underneath.
    look::panel(notice, colour::shade);
    auto& card = look::place(notice.sceneObject(), "Card", Centre, {0, -100}, {900, 760});
    look::panel(card, colour::foam);
    look::label(look::place(card.sceneObject(), "Heading", Top, {0, -90}, {800, 90}),
                "Download failed", 60, colour::deepSea);
    // The label needs some text from the start, so it opens with the no-connection message. The
    // component keeps a pointer to the label and can replace that text.
    notify.Message =
        &look::label(look::place(card.sceneObject(), "Message", Centre, {0, 120}, {800, 200}),
                     std::string(causeMessage(FailureCause::NoConnection)), 40, colour::sea);
    auto& dismiss = look::button(card.sceneObject(), DismissButton, "OK", Bottom, {0, 310},
                                 {360, 120}, colour::coral);
    engine::bind(dismiss.onClick, notify, "NotifyMe");
    auto& retry = look::button(card.sceneObject(), RetryButton, "Try again", Bottom, {0, 110},
                               {480, 120}, colour::teal);
    engine::bind(retry.onClick, notify, "TryAgain");
    notify.PopNotif = &notice.sceneObject();
    // The same two buttons were given to the marker component above, so both components can change
    // their state; a change to one needs a look at the other.
    notify.StartControl = &start;
    notify.CautionControl = &caution;
    // One filled setting is enough: with just prod_api set this is true, with all three empty it
    // is false. It tests the deployment's address list and not the one in ConfigSettingAPI,
    // because that one has already been filled with defaults when the deployment gave none.
    notify.serviceConfigured =
        !d.hosts.dev_api.empty() || !d.hosts.prod_api.empty() || !d.apiAddresses.empty();

    // Built last so that the safety panel is drawn over the rest of this root, the failure notice
    // included.
    buildSafetyPanel(ui, caution, d.safetyNotes);
}

void buildLogin(engine::Scene& scene) {
    camera(scene, colour::deepSea);
    auto& ui = look::uiRoot(scene.createObject("Login"), 0);
    look::panel(look::fill(ui, "Background"), colour::deepSea).setHitTarget(false);
    look::label(look::place(ui, "Title", Top, {0, -360}, {1000, 160}), "Welcome aboard", 96,
                colour::foam);
    look::label(look::place(ui, "Status", Centre, {0, 80}, {1000, 80}),
                "Your ocean content is up to date", 44, colour::mist);
    auto& enter = look::button(ui, EnterArButton, "Start scanning", Centre, {0, -140}, {620, 150},
                               colour::teal);
    // The loader component sits on the button's own object, so each button carries its own target
    // scene and the two cannot overwrite each other's.
    auto& load = enter.sceneObject().add<OnLoadScene>();
    load.sceneName = ArName;
    load.SceneIndex = 1; // on the button, not at scene start
    enter.onClick.add(&load, &OnLoadScene::LoadMyScene);

    auto& game = look::button(ui, EnterGameButton, "Feed the fish", Centre, {0, -320}, {620, 150},
                              colour::sea);
    auto& toGame = game.sceneObject().add<OnLoadScene>();
    toGame.sceneName = GameName;
    toGame.SceneIndex = 1;
    game.onClick.add(&toGame, &OnLoadScene::LoadMyScene);
}

} // namespace

// Call this before a scene is loaded by name or index. The indices must stay distinct and agree
// with the order of sceneNames.
void registerAll(engine::Scenes& scenes, const Deployment& deployment, Options options) {
    // A touch that no UI target took taps the first collider the physics ray meets.
    engine::PointerRouter::setSceneRayCaster([](const engine::Ray& ray) -> engine::SceneObject* {
        // A ray that meets nothing gives an empty result, which is passed on as a null object,
        // meaning that nothing was tapped.
        const auto hit = engine::Physics::rayCast(ray.origin, ray.direction);
        return hit ? hit->object.get() : nullptr;
    });
    // Deployment and options are captured by value: the builder runs later, possibly several
    // times, when the caller's objects may be gone.
    scenes.registerScene(StartupName, 0, [deployment, options](engine::Scene& s) {
        buildStartup(s, deployment, options);
    });
    scenes.registerScene(LoginName, 1, [](engine::Scene& s) { buildLogin(s); });
    scenes.registerScene(ArName, 2, [](engine::Scene& s) { buildArScene(s); });
    scenes.registerScene(GameName, GameIndex, [](engine::Scene& s) { buildGameScene(s); });
}

// This list is kept by hand beside registerAll, and checkSceneName relies on it, so a new scene
// has to be added in both places.
std::vector<std::string> sceneNames() {
    return {StartupName, LoginName, ArName, GameName};
}

bool checkSceneName(const std::string& name, const char* command) {
    std::string known;
    for (const auto& n : sceneNames()) {
        if (n == name) return true;
        // The separator goes before each name except the first, giving "Startup, LoginScene" and
        // so on. The text is used only if the loop ends without a match.
        known += (known.empty() ? "" : ", ") + n;
    }
    std::cerr << command << ": no scene named '" << name << "' (scenes: " << known << ")\n";
    return false;
}

} // namespace varnelar::scenes
