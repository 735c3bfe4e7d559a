// The AR view's own overlays: the top bar, the scan pointer, the feature buttons of the scanned
// product, the description of a tapped 3D object and the cover shown while content loads.
#include "scenes/ar/ArParts.h"

#include "app/ar/LoaderTheme.h"
#include "app/ui/PanelDescUI.h"
#include "app/ui/UIManager.h"

namespace varnelar::scenes::ar_parts {

using engine::Ref;
using engine::SceneObject;
using engine::vec2;
using engine::vec4;
namespace colour = look::palette;

void buildTopBar(SceneObject& ui, Controllers& c) {
    auto& m = *c.ui;
    auto& settings =
        look::button(ui, "ButtonSetting", "Settings", layout::topBar::settings.anchor,
                     layout::topBar::settings.offset, layout::topBar::settings.size, Glass);
    auto& help = look::button(ui, "ButtonHelp", "Help", layout::topBar::help.anchor,
                              layout::topBar::help.offset, layout::topBar::help.size, Glass);
    settings.onClick.add(&m, &UIManager::ActivatedSetting);
    help.onClick.add(&m, &UIManager::ActivatedHelp);
    m.ButtonSetting = &settings;
    m.ButtonHelp = &help;
}

// The four corners of a frame to aim with, and the marker hint that starts over when shown; the
// hint is the pointer's child, so a found page hides both.
void buildPointer(SceneObject& ui, Controllers& c) {
    namespace at = layout::pointer;
    auto& m = *c.ui;
    auto& pointer = place(ui, scenes::ar::Pointer, at::frame, false);
    for (vec2 corner : {vec2{0, 0}, vec2{1, 0}, vec2{0, 1}, vec2{1, 1}}) {
        // Points from the corner into the frame: corner (1, 0) gives (-1, 1), corner (0, 0) gives
        // (1, 1).
        const vec2 inward{corner.x ? -1.0f : 1.0f, corner.y ? -1.0f : 1.0f};
        for (bool across : {true, false}) {
            // The upright bar is the level one with its sides swapped, so a cornerBar of 80 by 8
            // becomes 8 by 80.
            const vec2 size = across ? at::cornerBar : vec2{at::cornerBar.y, at::cornerBar.x};
            // Moves the bar inwards by half its own size, so that its outer edges meet the frame's
            // corner. For corner (1, 0) and a bar of 80 by 8 the offset is (-40, 4).
            auto& bar = look::place(pointer.sceneObject(), across ? "Across" : "Down", corner,
                                    inward * (size / 2.0f), size);
            look::panel(bar, {1, 1, 1, 0.9f}).setHitTarget(false);
        }
    }
    m.GamePointer = &pointer.sceneObject();
    // Inactive in its own right, so showing the pointer does not bring up the hint with it.
    auto& hint = place(pointer.sceneObject(), "IsMarkerObject", at::hint, false);
    look::panel(hint, Glass).setHitTarget(false);
    look::label(hint, "Point the camera at a printed page", 42, colour::foam);
    m.IsMarkerObject = &hint.sceneObject();
}

// The parent starts inactive but the three buttons do not, so switching the parent on shows each
// button that has not been switched off itself. UIManager gets the parent and the buttons for that
// reason.
void buildFeatureButtons(SceneObject& ui, Controllers& c) {
    namespace at = layout::features;
    auto& m = *c.ui;
    auto& features = place(ui, scenes::ar::Features, at::panel, false);
    // x is a fraction of the panel's width, and 0.5 centres the button in its height. The captures
    // by reference are fine because the lambda is called only within this function.
    auto feature = [&](const char* name, const char* caption, float x) -> engine::Button& {
        return look::button(features.sceneObject(), name, caption, {x, 0.5f}, {0, 0}, at::button,
                            colour::teal);
    };
    auto& zone = feature("OceanZone", "Ocean zones", at::zoneX);
    auto& lib = feature("MarineLib", "Marine library", at::libraryX);
    auto& vr = feature("VRMode", "360° view", at::viewerX);
    zone.onClick.add(&m, &UIManager::ActivatedZoneMarine);
    lib.onClick.add(&m, &UIManager::ActivatedLibMarine);
    // This handler is assigned by buildViewer, so the line counts on buildViewer having run first.
    vr.onClick.add(c.enterViewer);
    m.SP_Features = &features.sceneObject();
    m.OceanZone = &zone.sceneObject();
    m.MarineLib = &lib.sceneObject();
    m.VRMode = &vr.sceneObject();
}

// PanelDescUI sits on ui and not on the panel it controls, so hiding the panel does not switch the
// component off. buildViewer relies on this split too: it moves PanelUI under the viewer's UI and
// back, while the component stays where it is.
void buildDescription(SceneObject& ui, Controllers&) {
    namespace at = layout::description;
    auto& screen = place(ui, "PanelDesc", at::panel, false);
    look::panel(screen, colour::foam);
    auto& desc = ui.add<PanelDescUI>();
    desc.PanelUI = &screen.sceneObject();
    desc.textDes = &look::label(place(screen.sceneObject(), "Text", at::text), "", 42, colour::sea,
                                engine::TextAlign::UpperLeft);
    // Hides this panel alone, without SetUIManager. The Ref is tested at the click because the
    // panel may have been destroyed by then.
    look::button(screen.sceneObject(), "Close", "Close", at::close.anchor, at::close.offset,
                 at::close.size, colour::coral)
        .onClick.add([panel = Ref<SceneObject>(&screen.sceneObject())] {
            if (panel) panel->setActive(false);
        });
}

// The cover, with the loading picture of the last found marker.
void buildCover(SceneObject& ui, Controllers& c) {
    namespace at = layout::cover;
    // Unlike the other overlays here, the cover starts active, so it is up from the moment the
    // screen is built.
    auto& cover = look::fill(ui, scenes::ar::Cover);
    look::panel(cover, colour::deepSea);
    look::label(place(cover.sceneObject(), "Title", at::title), "Preparing your ocean", 64,
                colour::foam);
    // Kept inactive until the list of pictures is complete. Activating it earlier could let
    // LoaderTheme start with an empty or partly filled list.
    auto& pictures = place(cover.sceneObject(), "LoaderPictures", at::pictures, false);
    auto& theme = pictures.sceneObject().add<LoaderTheme>();
    const std::pair<const char*, engine::Color> themes[] = {
        {"varnelar_tidegrid", colour::teal},
        {"varnelar_sampletidegrid", colour::sand},
        {"", colour::sea}, // the default picture
    };
    for (auto& [marker, tint] : themes) {
        // The pictures all fill the same area, so each starts hidden and LoaderTheme gets it
        // together with its marker.
        auto& picture =
            look::fill(pictures.sceneObject(), *marker ? marker : "Default", vec4(0), false);
        look::panel(picture, tint);
        look::label(picture, *marker ? "Your ocean puzzle" : "Ocean content", 48, colour::foam);
        theme.MythemeLoader.push_back({marker, &picture.sceneObject()});
    }
    pictures.sceneObject().setActive(true);
    c.ui->BlankScreen = &cover.sceneObject();
}

} // namespace varnelar::scenes::ar_parts
