/*
 * Creates, textures and destroys the panorama sphere, and carries the chosen station to it.
 * InstantMyStationName writes the station to the preferences, and GetNameStation reads it before
 * its first frame, looks up the material of that name and passes it to the current
 * CreateAndAddObject. DestroyMyObject ends the cycle, after which the next enabling makes a new
 * sphere.
 */
#include "app/viewer/CreateAndAddObject.h"

#include "app/ar/ARCamObject.h"
#include "app/foundation/Preferences.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"
#include "engine/render/MeshView.h"
#include "engine/storage/Preferences.h"

namespace varnelar {

void CreateAndAddObject::onEnabled() {
    // Enabling again while a sphere lives keeps that sphere and its material.
    if (!_SphrereObj) CreateSphere();
}

void CreateAndAddObject::CreateSphere() {
    if (!dummy) {
        engine::Log::warning("CreateAndAddObject: no sphere template set");
        return;
    }
    auto& sphere = engine::copyObject(*dummy);
    sphere.setActive(true);
    engine::SceneObject* parent = sceneObject().parent();
    engine::SceneObject* grandparent = parent ? parent->parent() : nullptr;
    // The copy hangs beside this object's parent, under the grandparent, so it isn't a descendant
    // of this object; with no grandparent it gets no parent.
    sphere.transform().setParent(grandparent ? &grandparent->transform() : nullptr, true);
    _SphrereObj = &sphere;
}

void CreateAndAddObject::ChangeMaterial(const std::shared_ptr<engine::Material>& myMat) {
    engine::Log::debug(myMat ? myMat->name() : "Null");
    if (!_SphrereObj) return;
    if (auto* view = _SphrereObj->get<engine::MeshView>()) view->setCommonMaterial(myMat);
}

void CreateAndAddObject::DestroyMyObject() {
    if (_SphrereObj) engine::destroy(*_SphrereObj);
    // Cleared so that onEnabled sees no sphere and builds another.
    _SphrereObj = nullptr;
    if (auto* ar = ARCamObject::instance.get()) {
        if (ar->ContentView) engine::destroy(*ar->ContentView);
        ar->ContentView = nullptr;
    }
}

void GetNameStation::beforeFirstFrame() {
    nameStation = engine::Preferences::getString(PrefKeys::NameStation);
    if (!nameStation.empty()) ChangeMyStation(nameStation);
}

void GetNameStation::ChangeMyStation(const std::string& Name) {
    nameStation = Name;
    if (materials.size() != stationSphereRotation.size())
        engine::Log::warning("GetNameStation: " + std::to_string(materials.size()) +
                             " station materials but " +
                             std::to_string(stationSphereRotation.size()) +
                             " rotations; stations without a rotation keep the sphere's angles");
    // Material and angles are matched by index: with 3 materials and 2 rotations, a match at index
    // 2 changes the material but not the angles. The loop doesn't stop at a match, so among equal
    // names the last material wins. An unknown name changes neither.
    for (std::size_t i = 0; i < materials.size(); ++i) {
        if (!materials[i] || materials[i]->name() != nameStation) continue;
        if (auto* owner = CreateAndAddObject::Current.get()) owner->ChangeMaterial(materials[i]);
        if (sphere && i < stationSphereRotation.size())
            sphere->transform().setLocalEuler(stationSphereRotation[i]);
    }
}

// Only stores the name; a GetNameStation that has already started isn't told and keeps its
// station.
void InstantMyStationName::MyStation(const std::string& Name) {
    engine::Preferences::setString(PrefKeys::NameStation, Name);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<CreateAndAddObject>("CreateAndAddObject")
                            .add("DestroyMyObject", &CreateAndAddObject::DestroyMyObject);
const auto getNameStationOperations = engine::operationsOf<GetNameStation>("GetNameStation")
                                          .add("ChangeMyStation", &GetNameStation::ChangeMyStation);
const auto instantMyStationNameOperations =
    engine::operationsOf<InstantMyStationName>("InstantMyStationName")
        .add("MyStation", &InstantMyStationName::MyStation);
} // namespace

} // namespace varnelar
