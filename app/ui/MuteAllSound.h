#pragma once
// The sound switch of the settings panel, and a button that opens a web link.
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

#include <string>
#include <vector>

namespace varnelar {

class MuteAllSound : public engine::BehaviourComponent<MuteAllSound> {
public:
    engine::Ref<engine::AudioListener> listener;
    bool isListen = false; // true: muted
    engine::Ref<engine::SceneObject> slideOff;
    engine::Ref<engine::SceneObject> slideOn;
    std::vector<engine::Ref<engine::AudioSource>>
        audioSources; // not switched: only the two of AudioFx are

    void Sound();
};

class OpenLinkSample : public engine::BehaviourComponent<OpenLinkSample> {
public:
    void OpenSampleLink(const std::string& url);
};

} // namespace varnelar
