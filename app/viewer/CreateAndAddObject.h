#pragma once
// Owns the panorama sphere: made from its template when enabled, given a station's material,
// destroyed with the AR content view when the viewer is left.
#include "engine/assets/Material.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <memory>

namespace varnelar {

class CreateAndAddObject : public engine::BehaviourComponent<CreateAndAddObject> {
public:
    static inline engine::Ref<CreateAndAddObject> Current;

    engine::Ref<engine::SceneObject> _SphrereObj; // the live sphere, or none
    engine::Ref<engine::SceneObject> dummy;       // the sphere's template (has a mesh view)

    engine::SceneObject* SphrereObj() const { return _SphrereObj.get(); }

    void ChangeMaterial(const std::shared_ptr<engine::Material>& myMat);
    void DestroyMyObject();

protected:
    void onCreate() override { Current = this; }
    void onEnabled() override;

private:
    void CreateSphere();

    ENGINE_FIELDS(_SphrereObj, dummy)
};

// Applies the station picked last, stored under "nameStation".
class GetNameStation : public engine::BehaviourComponent<GetNameStation> {
public:
    std::string nameStation;
    engine::Ref<engine::SceneObject> sphere;
    std::vector<std::shared_ptr<engine::Material>> materials; // a material's name is its station
    std::vector<engine::vec3> stationSphereRotation;          // parallel to materials

    void ChangeMyStation(const std::string& Name);

protected:
    void beforeFirstFrame() override;

    ENGINE_FIELDS(nameStation, sphere, materials, stationSphereRotation)
};

// The station picker's buttons store the chosen station.
class InstantMyStationName : public engine::BehaviourComponent<InstantMyStationName> {
public:
    void MyStation(const std::string& Name);
};

} // namespace varnelar
