#include "scenes/ArScene.h"

#include "app/ar/ARCamObject.h"
#include "app/ar/ARCameraPicture.h"
#include "app/ar/MarqenMarkerLoader.h"
#include "app/ar/PublicManager.h"
#include "app/ar/VirtualDataManager.h"
#include "app/datasets/AssetsDataMarker.h"
#include "app/foundation/MainPath.h"
#include "app/ui/AudioFx.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "engine/render/Camera.h"
#include "engine/tracking/ImageTracker.h"
#include "engine/ui/PointerRouter.h"
#include "scenes/Sounds.h"
#include "scenes/ar/ArParts.h"

namespace varnelar::scenes {
namespace {

// The page that a found marker is printed on, as the camera would show it before the picture
// arrives: a dim, slightly blue room.
std::shared_ptr<engine::Texture> waitingPicture() {
    auto t = engine::Texture::create(64, 112, engine::PixelFormat::RGBA32, false);
    for (int y = 0; y < t->height(); ++y)
        for (int x = 0; x < t->width(); ++x) {
            // Brightness climbs from 0.10 at row 0 to about 0.18 at row 111, and a checker pattern
            // adds 0.02 to every other pixel. The multiplication by 0.08f runs first, which keeps
            // the division by the height out of integer arithmetic.
            const float v = 0.10f + 0.08f * y / t->height() + 0.02f * ((x + y) % 2);
            t->setPixel(x, y, {v * 0.8f, v, v * 1.2f, 1});
        }
    t->apply();
    return t;
}

} // namespace

void buildArScene(engine::Scene& scene) {
    // Entered from the start-up chain the app's router is kept across scenes; started on its
    // own (a scripted run, a screenshot) the scene brings one.
    if (!engine::PointerRouter::current())
        scene.createObject("PointerRouter").add<engine::PointerRouter>();
    auto& camObject = scene.createObject(ar::Camera);
    camObject.setTag(engine::Camera::MainCameraTag);
    auto& camera = camObject.add<engine::Camera>();
    camera.setBackgroundColor(look::palette::deepSea);
    camera.setBackgroundTexture(waitingPicture());
    // The tracker lives on the AR camera: switched off with it, as the viewer does. Target
    // objects sit at the root, so camera space is their parent space.
    auto& tracker = camObject.add<engine::tracking::ImageTracker>();
    auto& picture = camObject.add<ARCameraPicture>();
    picture.tracker = &tracker;
    picture.camera = &camera;
    camera.setNearPlane(0.05f);
    // The content pool, kept across scenes: made by the first entry of a run.
    if (!PublicManager::publicManager) scene.createObject("PublicManager").add<PublicManager>();
    // Started on its own, the scene resolves the storage root itself.
    if (!MainPath::_CurrentPath) scene.createObject("MainPath").add<MainPath>();

    auto& screen = scene.createObject("ARScreen");
    ar_parts::Controllers c;
    c.ar = &screen.add<ARCamObject>();
    c.ui = &screen.add<UIManager>();
    c.panels = &screen.add<SetUIManager>();
    c.ar->_Camera = &camObject;
    c.ui->CameraAR = &camObject;
    screen.add<UIControll>();
    screen.add<AssetsDataMarker>();
    screen.add<MarqenMarkerLoader>()._filter = &tracker;
    screen.add<PlayFeaturesAudio>()._ForThemeSong = ReefTheme;
    addSoundPlayer(scene);
    auto& data = screen.add<VirtualDataManager>();
    data.DataAsset = std::make_shared<SpawnManagerDataAsset>();

    auto& ui = look::uiRoot(scene.createObject("ArUi"), 10);
    c.arUi = &ui;
    // In drawing order: later screens lie on top of earlier ones.
    using namespace ar_parts;
    buildViewer(scene, c);
    buildTopBar(ui, c);
    buildPointer(ui, c);
    buildFeatureButtons(ui, c);
    buildRecordPanel(ui, c);
    buildSettings(ui, c);
    buildHelp(ui, c);
    buildOceanZones(ui, c);
    buildMarineLibrary(ui, c);
    buildDescription(ui, c);
    buildCover(ui, c);
}

} // namespace varnelar::scenes
