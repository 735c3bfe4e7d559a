/*
 * Plays clips from one shared list on two sources, one for effects and one for theme music. Both
 * public play calls go through play(), which checks the index first. PlayFeaturesAudio picks the
 * theme index from its scene's field or from the scanned product's features, and reaches the
 * player through the static audioFx reference, which onCreate sets.
 */
#include "app/ui/AudioFx.h"

#include "app/ar/ARCamObject.h"
#include "app/ui/ProductFeatures.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace varnelar {

void AudioFx::onCreate() {
    engine::scenes().keepAcrossScenes(sceneObject());
    audioFx = this;
}

// The index is checked before the source, so a bad index is reported even when no source is set.
void AudioFx::play(engine::AudioSource* source, int value, const char* what) {
    if (value < 0 || value >= static_cast<int>(clipFx.size())) {
        engine::Log::warning(std::string("AudioFx.") + what + ": no clip " + std::to_string(value) +
                             " (the list has " + std::to_string(clipFx.size()) + ")");
        return;
    }
    if (!source) return;
    source->setClip(clipFx[value]);
    source->play();
}

void AudioFx::playSoundFx(int value) {
    play(FxSource(), value, "playSoundFx");
}

void AudioFx::PlayThemeSong(int value) {
    play(ThemeSource(), value, "PlayThemeSong");
}

void AudioFx::PlayMidWaterSong(int value) {
    auto* features = PlayFeaturesAudio::instance.get();
    if (features && features->_ForThemeSong == PlayFeaturesAudio::MidWaterTheme)
        PlayThemeSong(value);
}

void PlayFeaturesAudio::beforeFirstFrame() {
    if (_ForThemeSong == MidWaterTheme)
        if (auto* fx = AudioFx::audioFx.get()) fx->PlayThemeSong(MidWaterTheme);
}

void PlayFeaturesAudio::PlayMusic(bool IsPlay) {
    auto* ar = ARCamObject::instance.get();
    if (!ar) return;
    auto* fx = AudioFx::audioFx.get();
    int clip = _ForThemeSong;
    // The built-in product keeps the index from _ForThemeSong; for another product the theme is
    // looked up by clip name.
    if (ar->ContentName != MusicProduct) {
        // A maker's product plays the theme its features name, when the sound list has it.
        const auto features = ProductFeatures::of(ar->ContentName);
        if (!features || features->theme.empty() || !fx) return;
        clip = -1;
        // The loop does not stop at a match, so with two clips of the same name the later one
        // plays; -1 means none matched.
        for (std::size_t i = 0; i < fx->clipFx.size(); ++i)
            if (fx->clipFx[i] && fx->clipFx[i]->name() == features->theme) clip = int(i);
        if (clip < 0) {
            engine::Log::warning("PlayFeaturesAudio: no theme clip \"" + features->theme +
                                 "\" for " + ar->ContentName);
            return;
        }
    }
    if (!fx) return;
    if (IsPlay)
        fx->PlayThemeSong(clip);
    else if (auto* theme = fx->ThemeSource())
        theme->stop();
}

void PlayFeaturesAudio::StopMusic() {
    if (auto* fx = AudioFx::audioFx.get())
        if (auto* theme = fx->ThemeSource()) theme->stop();
}

} // namespace varnelar
