/*
 * Prepares loaded content for taps and shows the text of the tapped part. makeDescriptionsTappable
 * stores each description in an ActiveDescButton; a tap hands that text to the current
 * PanelDescUI, which opens its panel and fills it in. PanelActivated is separate and only shows a
 * panel after a delay.
 */
#include "app/ui/PanelDescUI.h"

#include "engine/bundles/ColliderShape.h"
#include "engine/bundles/Description.h"
#include "engine/core/Operations.h"
#include "engine/physics/Collider.h"

namespace varnelar {

void PanelDescUI::ActiveUiDesc(const std::string& value) {
    if (PanelUI) PanelUI->setActive(true);
    if (textDes) textDes->setText(value);
}

void PanelDescUI::ActiveButton(const std::string& value) {
    // Hiding all buttons first lets several buttons share a name and appear together; an unknown
    // name leaves them all hidden.
    for (auto& button : PanelButton)
        if (button) button->setActive(false);
    for (auto& button : PanelButton)
        if (button && button->name() == value) button->setActive(true);
}

void ActiveDescButton::onTap() {
    if (auto* panel = PanelDescUI::panelDescUI.get()) panel->ActiveUiDesc(valueDesc);
}

void makeDescriptionsTappable(engine::SceneObject& content) {
    for (auto* shape : content.findAllInTree<engine::ColliderShape>(true)) {
        engine::SceneObject* at = &shape->sceneObject();
        const engine::Description* description = nullptr;
        // Climbs from the collider's node and stops at the first description, so the nearest one
        // wins. `content` itself is still looked at, but nothing above it.
        for (engine::SceneObject* o = at; o && !description;
             o = o == &content ? nullptr : o->parent())
            description = o->get<engine::Description>();
        // An object that already has the button is skipped, so a second run over the same content,
        // or a second shape on one node, adds nothing.
        if (!description || at->get<ActiveDescButton>()) continue;
        // A collider already on the object is kept as it is; only the button is added.
        if (!at->get<engine::Collider>()) {
            const engine::ColliderData& s = shape->shape();
            auto& collider = at->add<engine::Collider>();
            switch (s.kind) {
            case engine::ColliderKind::Box:
                collider.setBox(s.size);
                break;
            case engine::ColliderKind::Sphere:
                collider.setSphere(s.radius);
                break;
            case engine::ColliderKind::Capsule:
                collider.setCapsule(s.radius, s.height, s.axis);
                break;
            case engine::ColliderKind::Mesh:
                if (const auto& mesh = shape->mesh()) {
                    std::vector<std::uint32_t> triangles;
                    // The mesh parts are joined into one triangle list over the shared vertices,
                    // so a mesh of two parts with 10 and 20 indices gives one collider with 30.
                    for (int part = 0; part < mesh->partCount(); ++part)
                        triangles.insert(triangles.end(), mesh->triangles(part).begin(),
                                         mesh->triangles(part).end());
                    collider.setMesh(mesh->vertices(), std::move(triangles));
                }
                break;
            }
            collider.setCenter(s.center);
            collider.setOverlapOnly(s.trigger);
        }
        at->add<ActiveDescButton>().valueDesc = description->text();
    }
}

engine::Routine PanelActivated::showLater() {
    co_await engine::wait::seconds(times);
    if (MyPanel) MyPanel->setActive(true);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<PanelDescUI>("PanelDescUI")
                            .add("ActiveUiDesc", &PanelDescUI::ActiveUiDesc)
                            .add("ActiveButton", &PanelDescUI::ActiveButton);
} // namespace

} // namespace varnelar
