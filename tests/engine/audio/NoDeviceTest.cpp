// No sound output on the machine. Its own executable: OpenAL reads ALSOFT_DRIVERS once per
// process, when it first opens a device.
#include "AudioProbe.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

#include <gtest/gtest.h>

namespace {

using audiotest::tone;
using engine::AudioSource;

TEST(AudioWithoutDevice, TheAppRunsSilentWithOneWarning) {
    setenv("ALSOFT_DRIVERS", "nonexistent-driver", 1); // no output OpenAL can open
    engine::LogCapture log;
    engine::Runtime runtime{std::make_unique<engine::ManualClock>(1.0 / 60)};
    runtime.scenes().registerScene("Silent", 0, [](engine::Scene& scene) {
        auto& source = scene.createObject("player").add<AudioSource>();
        source.setClip(tone("theme", 480, 0.5));
        source.setPlayWhenEnabled(true);
        scene.createObject("second").add<AudioSource>().setClip(tone("fx", 1200, 0.5));
    });
    runtime.scenes().loadSceneNow(0);
    auto* source = runtime.scenes().activeScene().roots()[0]->get<AudioSource>();
    EXPECT_TRUE(source->isPlaying());
    runtime.step(29);
    EXPECT_TRUE(source->isPlaying());
    runtime.step(1); // half a second: the clip has ended, silent or not
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(engine::Audio::device().output(), engine::AudioOutput::Null);
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"No audio device (\"default\"): the app runs silent"});
}

} // namespace
