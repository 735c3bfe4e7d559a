/*
 * Creates the sound player on the first call and returns at once on later ones, using
 * AudioFx::audioFx as the sign that one exists. Each entry of SoundFiles adds exactly one slot to
 * clipFx, so a clip's index equals its place in that list.
 */
#include "scenes/Sounds.h"

#include "app/ui/AudioFx.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/Application.h"
#include "engine/storage/FileSystem.h"

#include <filesystem>

namespace varnelar::scenes {

void addSoundPlayer(engine::Scene& scene, bool decode) {
    if (AudioFx::audioFx) return;
    auto& player = scene.createObject("AudioFx");
    auto& fx = player.add<AudioFx>();
    const std::string folder = engine::Application::packagedAssetsFolder() + "/Sounds/";
    std::string missing;
    for (const char* file : SoundFiles) {
        if (!decode) {
            fx.clipFx.push_back(std::make_shared<const engine::SoundClip>(
                std::filesystem::path(file).stem().string(), 0, 0, std::vector<float>{}));
            continue;
        }
        if (!engine::FileSystem::fileExists(folder + file)) {
            missing += missing.empty() ? file : std::string(", ") + file;
            // The null entry holds the slot: without it, a missing food_drop.ogg would move the
            // reef theme from index 3 to 2.
            fx.clipFx.push_back(nullptr);
            continue;
        }
        fx.clipFx.push_back(engine::SoundClip::load(folder + file));
    }
    if (!missing.empty())
        engine::Log::warning("Sound clips missing from " + folder + " (" + missing +
                             "); they stay silent");
    fx._FxSource =
        &engine::SceneObject::create("Effects", player.transform()).add<engine::AudioSource>();
    auto& theme =
        engine::SceneObject::create("Theme", player.transform()).add<engine::AudioSource>();
    // Looping is set on a source of its own, so effects still play once.
    theme.setLoop(true);
    fx._ThemeSource = &theme;
}

} // namespace varnelar::scenes
