/*
 * Reacts to one target's tracking events by showing or hiding its content and switching the scan
 * pointer, music and feature buttons. OnTracked runs foundSteps and remembers in _findPending when
 * the content could not be shown; contentArrived, called by the pool's contentReady event and by
 * the content loader, repeats the steps for such a find. OnUntracked drops the pending find and
 * undoes the steps. The last found marker is shared with other screens through ARCamObject and the
 * preferences.
 */
#include "app/ar/MarqenImageTrackableEventHandler.h"

#include "app/ar/ARCamObject.h"
#include "app/ar/PublicManager.h"
#include "app/foundation/Preferences.h"
#include "app/ui/AudioFx.h"
#include "app/ui/LoadSceneManager.h"
#include "app/ui/ProductFeatures.h"
#include "app/ui/UIManager.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshView.h"
#include "engine/storage/Preferences.h"
#include "engine/ui/UiRoot.h"

namespace varnelar {

namespace {
constexpr const char* SamplePage = "varnelar_sampletidegrid";

bool busyIndicatorShown() {
    auto* loader = LoadSceneManager::loadSceneManager.get();
    auto* busy = loader ? loader->objectLoader() : nullptr;
    return busy && busy->activeFlag();
}
} // namespace

void enableTargetParts(engine::SceneObject& root, bool enabled) {
    for (auto* r : root.findAllInTree<engine::MeshView>(true))
        r->setEnabled(enabled);
    for (auto* c : root.findAllInTree<engine::Collider>(true))
        c->setEnabled(enabled);
    for (auto* u : root.findAllInTree<engine::UiRoot>(true))
        u->setEnabled(enabled);
}

void MarqenImageTrackableEventHandler::onCreate() {
    // Subscribed even when the object has no image target; contentArrived then returns without
    // doing anything.
    if (auto* pool = PublicManager::publicManager.get())
        pool->contentReady.add(this, &MarqenImageTrackableEventHandler::contentArrived);
    _imageTarget = get<engine::tracking::ImageTarget>();
    if (!_imageTarget) return;
    _imageTarget->found.add(this, &MarqenImageTrackableEventHandler::OnTracked);
    _imageTarget->lost.add(this, &MarqenImageTrackableEventHandler::OnUntracked);
}

bool anyPageTracked() {
    for (auto* target : engine::scenes().findAll<engine::tracking::ImageTarget>())
        if (target->tracked()) return true;
    return false;
}

bool foundSteps(const std::string& marker, engine::SceneObject* content, bool recordInView) {
    auto* ui = UIManager::instance.get();
    // The pointer goes off before the loading check, so it disappears on a find even while content
    // is still loading.
    if (ui && ui->GamePointer) ui->GamePointer->setActive(false);
    engine::Log::debug(marker);
    // While content is still loading, a find neither shows content nor counts as the last one.
    if (busyIndicatorShown()) return false;
    if (auto* ar = ARCamObject::instance.get()) ar->ContentName = marker;
    engine::Preferences::setString(PrefKeys::OnAssetsVR, marker);
    if (content) content->setActive(true);
    const bool featured =
        marker == UIManager::FullProduct || marker == SamplePage || ProductFeatures::of(marker);
    // An open MarineLibs keeps music and feature buttons from starting, yet the marker is already
    // recorded and its content shown.
    if (featured && ui && !ui->MarineLibs) {
        if (auto* music = PlayFeaturesAudio::instance.get()) music->PlayMusic(true);
        ui->AksesFeature(marker);
        if (ui->SP_Features) ui->SP_Features->setActive(true);
        if (recordInView) ui->currentScannedMarker = marker;
    }
    // With content still missing the marker is recorded all the same, and the false result makes
    // the caller try again later.
    return content != nullptr;
}

void lostSteps(engine::SceneObject* content) {
    // With two pages in view, losing one leaves the pointer off, because anyPageTracked still
    // finds the other.
    auto* ui = UIManager::instance.get();
    if (ui && !ui->MarineLibs && ui->GamePointer && !anyPageTracked())
        ui->GamePointer->setActive(true);
    if (content) content->setActive(false);
    if (!ui) return;
    if (ui->SP_Features) ui->SP_Features->setActive(false);
    if (!ui->MarineLibs)
        if (auto* music = PlayFeaturesAudio::instance.get()) music->PlayMusic(false);
}

void MarqenImageTrackableEventHandler::OnTracked() {
    // A find during loading gives false and sets the flag; when contentArrived later gets true
    // from foundSteps the flag clears, so further calls do nothing.
    _findPending = !foundSteps(sceneObject().name(), MyObject.get(), true);
    enableTargetParts(sceneObject(), true);
    OnTargetFound.raise();
}

void MarqenImageTrackableEventHandler::contentArrived() {
    // The flag is kept when this returns early, so a later call can still complete the find,
    // unless OnUntracked clears it first.
    if (!_findPending || !MyObject || !_imageTarget || !_imageTarget->tracked() ||
        busyIndicatorShown())
        return;
    // The find was announced when it came; only the steps it could not do then run now.
    _findPending = !foundSteps(sceneObject().name(), MyObject.get(), true);
    // Needed again because content placed after the find was not yet under the target when
    // OnTracked switched the parts on.
    enableTargetParts(sceneObject(), true);
}

void MarqenImageTrackableEventHandler::OnUntracked() {
    // Cleared first, so content arriving after the loss is not shown for a page that has gone.
    _findPending = false;
    lostSteps(MyObject.get());
    enableTargetParts(sceneObject(), false);
    OnTargetLost.raise();
    // Emptied after OnTargetLost is raised, so its listeners can still read which marker was in
    // view.
    if (auto* ui = UIManager::instance.get()) ui->currentScannedMarker.clear();
}

} // namespace varnelar
