#pragma once
// The app's one sound player, kept across scenes: an effects source and a theme source fed from
// one clip list; and the theme music of the scanned product.
#include "engine/audio/AudioSource.h"
#include "engine/audio/SoundClip.h"
#include "engine/core/Component.h"

#include <memory>
#include <vector>

namespace varnelar {

class AudioFx : public engine::BehaviourComponent<AudioFx> {
public:
    static inline engine::Ref<AudioFx> audioFx;

    std::vector<std::shared_ptr<const engine::SoundClip>> clipFx; // effects and themes alike
    engine::Ref<engine::AudioSource> _FxSource;
    engine::Ref<engine::AudioSource> _ThemeSource;

    engine::AudioSource* FxSource() const { return _FxSource.get(); }
    engine::AudioSource* ThemeSource() const { return _ThemeSource.get(); }

    // An index outside clipFx plays nothing and names the index in a warning.
    void playSoundFx(int value);
    void PlayThemeSong(int value);
    // Only in a scene whose theme is clip 4.
    void PlayMidWaterSong(int value);

protected:
    void onCreate() override;

private:
    void play(engine::AudioSource* source, int value, const char* what);
};

class PlayFeaturesAudio : public engine::BehaviourComponent<PlayFeaturesAudio> {
public:
    static inline engine::Ref<PlayFeaturesAudio> instance;
    // The ocean puzzle: the only product with theme music.
    static constexpr const char* MusicProduct = "varnelar_tidegrid";
    static constexpr int MidWaterTheme = 4;

    int _ForThemeSong = 0; // the clip index of this scene's theme

    void PlayMusic(bool IsPlay);
    void StopMusic();

protected:
    void onCreate() override { instance = this; }
    void beforeFirstFrame() override;
};

} // namespace varnelar
