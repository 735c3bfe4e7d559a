#pragma once
// The AR scene's screens, each built by a function of its own (one file per screen), and the
// few widgets they share. buildArScene (scenes/ArScene.cpp) calls them in drawing order.
#include "scenes/ArScene.h"
#include "scenes/Look.h"
#include "scenes/ar/ArLayout.h"

#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/ui/Image.h"
#include <functional>

namespace varnelar {
class ARCamObject;
class UIManager;
class SetUIManager;
class GyroAndAcc;
class FeatureCamera;
class SetCameraVR;
} // namespace varnelar

namespace varnelar::scenes::ar_parts {

// The controllers that several screens wire their buttons to.
struct Controllers {
    ARCamObject* ar = nullptr;
    UIManager* ui = nullptr;
    SetUIManager* panels = nullptr;
    GyroAndAcc* gyro = nullptr;
    FeatureCamera* modes = nullptr;
    SetCameraVR* layout = nullptr;
    engine::Ref<engine::SceneObject> arUi; // the AR screen's UI, hidden while the viewer is open
    std::function<void()> enterViewer;     // what the 360° view button does
};

inline constexpr engine::Color Glass{0.02f, 0.11f, 0.20f, 0.78f};

engine::Color mix(engine::Color a, engine::Color b, float t);
engine::UiRect& place(engine::SceneObject& parent, const std::string& name,
                      const layout::Spot& spot, bool active = true);
// Sliced: pills keep round ends at any length; simple: a square becomes a disc.
engine::Image& round(engine::Image& image, bool pill = true);
engine::Button& closeButton(engine::SceneObject& card, float y);
// A card on a dimmed screen; the card is returned.
engine::SceneObject& dialog(engine::SceneObject& ui, const char* name, const char* title,
                            engine::vec2 size);

// The screens, in the order they are drawn (later ones on top).
void buildViewer(engine::Scene& scene, Controllers& c);
void buildTopBar(engine::SceneObject& ui, Controllers& c);
void buildPointer(engine::SceneObject& ui, Controllers& c);
void buildFeatureButtons(engine::SceneObject& ui, Controllers& c);
void buildRecordPanel(engine::SceneObject& ui, Controllers& c);
void buildSettings(engine::SceneObject& ui, Controllers& c);
void buildHelp(engine::SceneObject& ui, Controllers& c);
void buildOceanZones(engine::SceneObject& ui, Controllers& c);
void buildMarineLibrary(engine::SceneObject& ui, Controllers& c);
void buildDescription(engine::SceneObject& ui, Controllers& c);
void buildCover(engine::SceneObject& ui, Controllers& c);

} // namespace varnelar::scenes::ar_parts
