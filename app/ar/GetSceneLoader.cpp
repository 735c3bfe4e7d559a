/*
 * Turns the stored marker name into a VR bundle name, shows a loading indicator and lets the
 * shared LoadBundle fetch the content. The outcome comes back through that loader's two events, of
 * which one ends each load: onLoaded places the copy under this object, onFailed only cleans up.
 * Both drop the subscriptions and hide the indicators.
 */
#include "app/ar/GetSceneLoader.h"

#include "app/ar/LoadBundle.h"
#include "app/foundation/Preferences.h"
#include "app/ui/PanelDescUI.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"
#include "engine/platform/Application.h"
#include "engine/storage/Preferences.h"

#include <algorithm>
#include <cctype>

namespace varnelar {

namespace {
std::string lowerCase(std::string s) {
    // The lambda takes an unsigned char because tolower is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

void GetSceneLoader::downloadAssets() {
    // The key is the one foundSteps writes for a found marker; a stored "varnelar_sampletidegrid"
    // becomes "varnelar_sampletidegrid_vr".
    NameScene = engine::Preferences::getString(PrefKeys::OnAssetsVR) + "_vr";
    const std::string lower = lowerCase(NameScene);
    auto* shown =
        lower.find("orbitdeck") != std::string::npos ? IsLoaderBlack.get() : IsLoaderBlue.get();
    if (shown) shown->setActive(true);
    auto* loader = LoadBundle::loadBundle.get();
    if (!loader) return;
    // Subscribed before LoadObject, so that even a load that fails at once is heard.
    loader->DlRunning.add(this, &GetSceneLoader::onLoaded);
    loader->DlFailed.add(this, &GetSceneLoader::onFailed);
    loader->LoadObject(lower);
}

void GetSceneLoader::onLoaded(engine::SceneObject& copy) {
    if (auto* loader = LoadBundle::loadBundle.get()) {
        // Both handlers go whatever the outcome, otherwise the next load of the shared loader
        // would call this object again.
        loader->DlRunning.remove(this, &GetSceneLoader::onLoaded);
        loader->DlFailed.remove(this, &GetSceneLoader::onFailed);
    }
    makeDescriptionsTappable(copy);
    copy.transform().setParent(&transform(), true);
    // Only position and turn are reset; no scale is set here.
    copy.transform().setLocalPosition({0, 0, 0});
    copy.transform().setLocalEuler({0, 0, 0});
    if (auto* vrOn = engine::scenes().find("VROn")) {
        const std::string model = engine::Application::deviceModel();
        if (model.find("Ipad") != std::string::npos || model.find("Tab") != std::string::npos)
            vrOn->setActive(false);
    }
    hideLoaders();
    engine::releaseUnusedAssets();
}

void GetSceneLoader::onFailed(const std::string&) {
    if (auto* loader = LoadBundle::loadBundle.get()) {
        loader->DlRunning.remove(this, &GetSceneLoader::onLoaded);
        loader->DlFailed.remove(this, &GetSceneLoader::onFailed);
    }
    hideLoaders();
}

void GetSceneLoader::hideLoaders() {
    if (IsLoaderBlue) IsLoaderBlue->setActive(false);
    if (IsLoaderBlack) IsLoaderBlack->setActive(false);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<GetSceneLoader>("GetSceneLoader")
                            .add("downloadAssets", &GetSceneLoader::downloadAssets);
} // namespace

} // namespace varnelar
