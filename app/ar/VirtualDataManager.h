#pragma once
// The scripted content table of the AR scene, and the loading panel hidden once it started.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <memory>
#include <string>
#include <vector>

namespace varnelar {

// One scripted content item; the table is data of the scenes, read by nothing.
struct DataVirtual {
    std::string Name;
    std::vector<engine::Ref<engine::SceneObject>> otherObject;
    int posObject = 0;
    bool showCat = false;
    bool downloader = false;
    int posCat = 0;
    std::string Brand;
    std::string Batch;
    std::string MarkerName;
    std::string ImageTargetName;
    std::string ContentType;
    engine::Ref<engine::SceneObject> ObjectType;
};
ENGINE_FIELD_RECORD(DataVirtual, Name, otherObject, posObject, showCat, downloader, posCat, Brand,
                    Batch, MarkerName, ImageTargetName, ContentType, ObjectType)

struct SpawnManagerDataAsset {
    std::vector<DataVirtual> DataVirtuals;
};
ENGINE_FIELD_RECORD(SpawnManagerDataAsset, DataVirtuals)

class VirtualDataManager : public engine::BehaviourComponent<VirtualDataManager> {
public:
    std::shared_ptr<SpawnManagerDataAsset> DataAsset; // shared like any asset of the scene
    engine::Ref<engine::SceneObject> LoadingPanel;

protected:
    void beforeFirstFrame() override;

private:
    engine::Routine hidePanel();

    ENGINE_FIELDS(DataAsset, LoadingPanel)
};

} // namespace varnelar
