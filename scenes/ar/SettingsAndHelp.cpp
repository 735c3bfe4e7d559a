// The settings dialog (the sound switch) and the help dialog; both close through
// SetUIManager.CloseAll, which gives the AR screen back.
#include "scenes/ar/ArParts.h"

#include "app/ui/MuteAllSound.h"
#include "app/ui/SetUIManager.h"

namespace varnelar::scenes::ar_parts {

using engine::SceneObject;
using engine::vec4;
namespace colour = look::palette;
namespace at = layout::dialog;

// dialog() returns the card, and the contents are placed on it. c.panels must be set: it receives
// the close click and is dereferenced at the end.
void buildSettings(SceneObject& ui, Controllers& c) {
    auto& card = dialog(ui, scenes::ar::Settings, "Settings", at::settingsCard);
    auto& soundRow = place(card, "Sound", at::soundRow);
    look::label(place(soundRow.sceneObject(), "Label", at::soundLabel), "Sound", 48,
                colour::deepSea, engine::TextAlign::MiddleLeft);
    auto& sw = place(soundRow.sceneObject(), "SoundSwitch", at::soundSwitch);
    // The two faces fill the same switch, so just one may be active at a time. On is the one shown
    // at first, and MuteAllSound is given both.
    auto& on = look::fill(sw.sceneObject(), "slideOn");
    look::panel(on, colour::teal);
    look::label(on, "On", 40, colour::foam);
    auto& off = look::fill(sw.sceneObject(), "slideOff", vec4(0), false);
    look::panel(off, colour::mist);
    look::label(off, "Off", 40, colour::deepSea);
    auto& mute = sw.sceneObject().add<MuteAllSound>();
    mute.slideOn = &on.sceneObject();
    mute.slideOff = &off.sceneObject();
    // The button sits on the switch itself, above both faces, so the same click handler serves
    // whichever face is showing.
    sw.sceneObject().add<engine::Button>().onClick.add(&mute, &MuteAllSound::Sound);
    closeButton(card, at::closeY).onClick.add(c.panels, &SetUIManager::CloseAll);
    // Stores the card's parent, the dialog as a whole, because hiding the card alone would leave
    // the rest of the dialog on screen.
    c.panels->PanelSetting = card.parent();
}

// Has the same shape as buildSettings, but the text is fixed, so no component is needed beyond the
// close button.
void buildHelp(SceneObject& ui, Controllers& c) {
    auto& card = dialog(ui, scenes::ar::Help, "How it works", at::helpCard);
    look::label(place(card, "Text", at::helpText),
                "Lay a printed page flat in good light and point the camera at it. "
                "Its ocean comes to life on the page. Use the buttons below it to explore.",
                42, colour::sea, engine::TextAlign::UpperLeft);
    closeButton(card, at::closeY).onClick.add(c.panels, &SetUIManager::CloseAll);
    c.panels->PanelHelp = card.parent();
}

} // namespace varnelar::scenes::ar_parts
