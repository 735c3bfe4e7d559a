/*
 * Passes found and lost on to the shared foundSteps and lostSteps and then raises this object's
 * own events, so listeners run after the content has been switched. OnLoadBundle starts a load
 * through the shared CheckAvailableAssets.
 */
#include "app/ar/DefaultTrackableEventHandleCustom.h"

#include "app/ar/CheckAvailableAssets.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "engine/core/Operations.h"

namespace varnelar {

void DefaultTrackableEventHandleCustom::OnLoadBundle(const std::string& name) {
    auto* check = CheckAvailableAssets::checkAvailableAssets.get();
    if (!check) return;
    // Both values must be in place before downloadAssets, which reads them from the component.
    check->setTmpNameFile(name);
    check->setIsTracker(&sceneObject());
    check->downloadAssets();
}

void DefaultTrackableEventHandleCustom::OnTrackingFound() {
    // The object's name serves as the marker name; false leaves UIManager's currentScannedMarker
    // untouched.
    foundSteps(sceneObject().name(), MyObject.get(), false);
    OnTargetFound.raise();
}

void DefaultTrackableEventHandleCustom::OnTrackingLost() {
    lostSteps(MyObject.get());
    OnTargetLost.raise();
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations =
    engine::operationsOf<DefaultTrackableEventHandleCustom>("DefaultTrackableEventHandleCustom")
        .add("OnLoadBundle", &DefaultTrackableEventHandleCustom::OnLoadBundle)
        .add("OnTrackingFound", &DefaultTrackableEventHandleCustom::OnTrackingFound)
        .add("OnTrackingLost", &DefaultTrackableEventHandleCustom::OnTrackingLost);
} // namespace

} // namespace varnelar
