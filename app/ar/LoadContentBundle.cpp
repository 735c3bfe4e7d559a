/*
 * Brings one marker's content onto its target object, from the pool when that is ready and
 * otherwise from the marker's bundle. Both ways meet in AssetClone, which places the content
 * hidden, hands it to the target's found/lost handler and destroys this loader. A load that fails
 * ends in giveUp instead, which still settles the pool's count. The name and the parent must be
 * set before the first frame.
 */
#include "app/ar/LoadContentBundle.h"

#include "app/ar/ContentFrame.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/ar/PublicManager.h"
#include "app/foundation/MainPath.h"
#include "app/ui/PanelDescUI.h"
#include "engine/bundles/BundleRequest.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace varnelar {

void LoadContentBundle::beforeFirstFrame() {
    obj.reset();
    auto* pool = PublicManager::publicManager.get();
    if (pool && pool->isAssetReady())
        cloneFromPool();
    else
        startRoutine(loadBundle());
}

engine::Routine LoadContentBundle::loadBundle() {
    if (!MainPath::_CurrentPath) {
        giveUp("no storage root in this run");
        co_return;
    }
    const std::string url = MainPath::_CurrentPath->LinkTmpDataPath() + name;
    auto request = engine::BundleRequest::get(url);
    co_await *request;
    std::shared_ptr<engine::Bundle> bundle = request->bundle();
    if (!bundle) {
        giveUp(request->error());
        co_return;
    }
    // Handed to the pool before the template load, so the pool is given the bundle even if that
    // load then fails.
    if (auto* pool = PublicManager::publicManager.get()) pool->keepBundle(bundle);
    auto load = bundle->loadTemplateAsync(name);
    co_await load;
    if (!load->object()) {
        giveUp(url + ": " + load->error());
        co_return;
    }
    // The new object carries the marker name, the same name cloneFromPool compares pool entries
    // with.
    auto& copy = standOnPage(*load->object(), name);
    makeDescriptionsTappable(copy);
    obj = &copy;
    // Must come before AssetClone, which hides the content, moves it under the target and destroys
    // this loader.
    if (auto* pool = PublicManager::publicManager.get()) pool->GetAsset(name, copy);
    AssetClone(copy);
}

void LoadContentBundle::cloneFromPool() {
    auto* pool = PublicManager::publicManager.get();
    // A copy of the list, so the loop does not depend on the pool's own list staying unchanged
    // while content is placed.
    const auto entries = pool->PooledAsset();
    bool any = false;
    for (const auto& entry : entries) {
        if (!entry || entry->name() != name) continue;
        auto& copy = engine::copyObject(*entry);
        obj = &copy;
        any = true;
        AssetClone(copy);
    }
    // A marker that came after the first entry has nothing in the pool; counting it keeps the
    // AR screen from waiting for it forever.
    if (!any) giveUp("the content pool holds no " + name);
}

void LoadContentBundle::AssetClone(engine::SceneObject& content) {
    engine::SceneObject* target = sceneObject().parent();
    content.transform().setParent(target ? &target->transform() : nullptr, true);
    content.transform().setLocalPosition({0, 0, 0});
    // The placement turn that contentFrameTurn reckons with; changing one without the other would
    // tilt the model on its page.
    content.transform().setLocalEuler({-90, 0, 0});
    content.setName(name);
    // Stays hidden until foundSteps activates it for a tracked page.
    content.setActive(false);
    MarqenImageTrackableEventHandler* handler =
        target ? target->get<MarqenImageTrackableEventHandler>() : nullptr;
    // Set before contentArrived is called, since that returns at once while MyObject is empty.
    if (handler) handler->MyObject = &content;
    if (auto* pool = PublicManager::publicManager.get()) pool->settleOne();
    // A page found before its content was here shows it now (on later entries, where no busy
    // indicator waits for the rest).
    if (handler) handler->contentArrived();
    engine::releaseUnusedAssets();
    // AssetClone runs once for each matching pool entry, so the loader may already be marked for
    // destruction.
    if (!sceneObject().isPendingDestroy()) engine::destroy(sceneObject());
}

void LoadContentBundle::giveUp(const std::string& why) {
    engine::Log::warning("Content of " + name + " not loaded, its target shows nothing: " + why);
    if (auto* pool = PublicManager::publicManager.get()) pool->settleOne();
    if (!sceneObject().isPendingDestroy()) engine::destroy(sceneObject());
}

} // namespace varnelar
