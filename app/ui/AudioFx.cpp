/*
 * Sounds run through one private play(), which checks the clip index, swaps the clip of the given
 * source and starts it, so a new clip replaces the one before on that source. PlayFeaturesAudio
 * holds the theme index of its scene and reaches the player through the static audioFx, which
 * onCreate sets; until then its calls do nothing.
 */
#include "app/ui/AudioFx.h"

#include "app/ar/ARCamObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace varnelar {

void AudioFx::onCreate() {
    engine::scenes().keepAcrossScenes(sceneObject());
    audioFx = this;
}

void AudioFx::play(engine::AudioSource* source, int value, const char* what) {
    // Tested before the source, so a bad index is reported even when the source is missing. With
    // an empty list even index 0 is refused.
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
    // The scene's theme only decides whether to play; `value` picks the clip. With theme 4 and
    // value 2, clip 2 plays.
    if (features && features->_ForThemeSong == PlayFeaturesAudio::MidWaterTheme)
        PlayThemeSong(value);
}

void PlayFeaturesAudio::beforeFirstFrame() {
    if (_ForThemeSong == MidWaterTheme)
        if (auto* fx = AudioFx::audioFx.get()) fx->PlayThemeSong(MidWaterTheme);
}

void PlayFeaturesAudio::PlayMusic(bool IsPlay) {
    auto* ar = ARCamObject::instance.get();
    // For another product both starting and stopping are ignored; StopMusic stops the theme
    // without this test.
    if (!ar || ar->ContentName != MusicProduct) return;
    auto* fx = AudioFx::audioFx.get();
    if (!fx) return;
    if (IsPlay)
        fx->PlayThemeSong(_ForThemeSong);
    else if (auto* theme = fx->ThemeSource())
        theme->stop();
}

void PlayFeaturesAudio::StopMusic() {
    if (auto* fx = AudioFx::audioFx.get())
        if (auto* theme = fx->ThemeSource()) theme->stop();
}

} // namespace varnelar
