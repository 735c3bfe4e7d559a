#pragma once
// The app's sample sounds, made by synthesis in code (nothing recorded, nothing copied): three
// effects and two theme tunes, in the order of the app's clip list.
#include "engine/audio/SoundClip.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tools {

struct SampleSound {
    std::string file; // "<name>.ogg"
    std::shared_ptr<const engine::SoundClip> clip;
    bool loops; // the themes end where they begin, so they can loop without a seam
};

// Clip-list order: 0 photo shutter, 1 video end, 2 food drop, 3 the ocean puzzle's theme,
// 4 the mid-water theme. The same every time (fixed seeds).
std::vector<SampleSound> sampleSounds();

// Writes every sample sound into `dir` (created) as Ogg Vorbis; returns the file names in
// clip-list order.
std::vector<std::string> writeSampleSounds(const std::filesystem::path& dir);

} // namespace tools
