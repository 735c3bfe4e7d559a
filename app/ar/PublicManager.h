#pragma once
// The content pool of the run, kept across scenes: inactive copies of every loaded content,
// named by marker, and the counters that tell when every target of an AR-scene entry has its
// content; the all-loaded step then opens the AR screen.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {
class Bundle;
}

namespace varnelar {

class PublicManager : public engine::BehaviourComponent<PublicManager> {
public:
    static inline engine::Ref<PublicManager> publicManager;

    PublicManager() = default;
    PublicManager(const PublicManager& other);
    ~PublicManager() override;

    // The asset loader template: an object with a LoadContentBundle. When the scene sets none,
    // one of that shape is made on creation (held outside every scene, so it never runs).
    engine::Ref<engine::SceneObject> ContentBundleLoader;
    std::vector<engine::Ref<engine::SceneObject>> _PooledAsset;
    bool _IsAssetReady = false; // never set back once all content of an entry was loaded
    int _TotalAssets = 0;
    int _CountAssets = 0;

    engine::SceneObject* contentBundleLoader() const { return ContentBundleLoader.get(); }
    const std::vector<engine::Ref<engine::SceneObject>>& PooledAsset() const {
        return _PooledAsset;
    }
    bool isAssetReady() const { return _IsAssetReady; }
    int TotalAssets() const { return _TotalAssets; }
    void setTotalAssets(int value) { _TotalAssets = value; }
    int CountAssets() const { return _CountAssets; }
    void setCountAssets(int value) { _CountAssets = value; }

    // Stores an inactive copy of `object` in the pool under `name`.
    void GetAsset(const std::string& name, const engine::SceneObject& object);
    // One more target is done (with content or, when its content failed, without); the last
    // one runs the all-loaded step.
    void settleOne();
    // Content bundles stay open for the run, so that none is read twice.
    void keepBundle(std::shared_ptr<engine::Bundle> bundle);
    // The all-loaded step: counters zeroed, pool ready, busy indicator off, AR screen open.
    // Ends by raising contentReady, so that pages found while loading show their content.
    void ActiveAllUI();

    engine::Event<> contentReady;

protected:
    void onCreate() override;

private:
    std::unique_ptr<engine::SceneObject> _loaderTemplate; // the default template, sceneless
    std::vector<std::shared_ptr<engine::Bundle>> _bundles;

    ENGINE_FIELDS(ContentBundleLoader, _PooledAsset, _IsAssetReady, _TotalAssets, _CountAssets)
};

} // namespace varnelar
