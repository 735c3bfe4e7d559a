/*
 * Sound() flips one flag and passes it to the slide objects and both AudioFx sources, so true
 * shows slideOff and mutes. Without a player only the switch changes.
 */
#include "app/ui/MuteAllSound.h"

#include "app/ui/AudioFx.h"
#include "engine/platform/OpenUrl.h"

namespace varnelar {

void MuteAllSound::Sound() {
    isListen = !isListen;
    if (slideOff) slideOff->setActive(isListen);
    if (slideOn) slideOn->setActive(!isListen);
    if (auto* fx = AudioFx::audioFx.get()) {
        if (auto* s = fx->FxSource()) s->setMuted(isListen);
        if (auto* s = fx->ThemeSource()) s->setMuted(isListen);
    }
}

void OpenLinkSample::OpenSampleLink(const std::string& url) {
    engine::OpenUrl::open(url);
}

} // namespace varnelar
