// Audio sources and the listener in the real frame loop with the manual clock, mixed on the
// loopback device: the blocks rendered by the audio stage say what was heard in which frame.
#include "AudioProbe.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using audiotest::level;
using audiotest::tone;
using engine::AudioSource;

// Bounds for a tone's level in one block. They lie far apart on purpose of the checks: a level
// between them, such as a faint remainder of a stopped sound, passes neither as heard nor as
// absent.
constexpr double Heard = 0.1, Absent = 1e-4;
// A block lasts 1/60 s, which holds exactly 8 cycles of 480 Hz and 20 of 1200 Hz. With whole
// cycles neither tone leaks into the other's measured level; a new frequency should be a multiple
// of 60 too.
constexpr double ThemeHz = 480, EffectHz = 1200;

// Runs `script(frameNumber)` in its onFrame: the test's actions, frame by frame.
class Script : public engine::BehaviourComponent<Script> {
public:
    explicit Script(std::function<void(int)> script) : _script(std::move(script)) {}

protected:
    // Runs before the frame's audio is mixed, so an action in frame n is already heard in block n.
    void onFrame() override { _script(engine::Time::frameNumber()); }

private:
    std::function<void(int)> _script;
};

// The levels of both tones in one block. The trailing underscore keeps the name apart from the
// threshold Heard.
struct Heard_ {
    double theme, effect;
};

// Scripted scene on a loopback device. A test calls load(), steps the runtime, then reads the
// blocks with heard(); the source and listener pointers are null until load() has run.
class AudioInFrames : public ::testing::Test {
protected:
    AudioInFrames() {
        // The reader is attached before the first step, so it receives every block from frame 1.
        // Its room is well above the longest run here, 60 frames or 48,000 samples per channel.
        // Each test installs a new device, so the sample position starts at 0.
        reader = engine::Audio::useDevice(engine::AudioDevice::openLoopback())
                     .addReader(engine::AudioDevice::Rate * 10);
    }

    // Builds a scene: a listener, a looped theme playing when enabled, an effect, the script.
    void load(std::function<void(int)> script) {
        // The script is captured by value because the scene keeps this function beyond the call to
        // load(). The test's own lambda captures the fixture and reads `effect` or `theme` only
        // when a frame runs, by which time both are set.
        runtime.scenes().registerScene("Audio", 0, [this, script](engine::Scene& scene) {
            auto& camera = scene.createObject("camera");
            listener = &camera.add<engine::AudioListener>();
            auto& player = scene.createObject("player");
            theme = &player.add<AudioSource>();
            // The 2 s clip is longer than any run in these tests, the longest being 1 s, so the
            // theme sounds without a break unless a script silences it.
            theme->setClip(tone("theme", ThemeHz, 2));
            theme->setLoop(true);
            theme->setPlayWhenEnabled(true);
            auto& fx = scene.createObject("fx");
            effect = &fx.add<AudioSource>();
            effect->setClip(tone("effect", EffectHz, 0.25)); // 15 frames
            scene.createObject("script").add<Script>(script);
        });
        // Builds the scene at once, so a test may use the pointers directly after load(), before
        // any step.
        runtime.scenes().loadSceneNow(0);
    }

    // What each frame's block held, by frame number.
    std::map<std::int64_t, Heard_> heard() {
        // Empties the reader as it goes: a second call would return only blocks mixed since the
        // first.
        std::map<std::int64_t, Heard_> out;
        engine::MixBlock block;
        while (reader->pop(block)) {
            EXPECT_EQ(block.frames(), 800) << "frame " << block.frame;
            // Frames count from 1 and the first block starts at 0 s, so block n starts at (n - 1)
            // / 60. A skipped or doubled block would shift the times after it.
            EXPECT_DOUBLE_EQ(block.startSeconds(), double(block.frame - 1) / 60);
            out[block.frame] = {level(block, ThemeHz), level(block, EffectHz)};
        }
        return out;
    }

    engine::Runtime runtime{std::make_unique<engine::ManualClock>(1.0 / 60)};
    std::shared_ptr<engine::MixReader> reader;
    engine::AudioListener* listener = nullptr;
    AudioSource* theme = nullptr;
    AudioSource* effect = nullptr;
};

TEST_F(AudioInFrames, EachSourceIsHeardFromTheFrameThatPlaysItUntilItEnds) {
    load([this](int frame) {
        if (frame == 5 || frame == 30) effect->play();
        if (frame == 35) effect->play(); // again, from its start: 15 more frames
    });
    runtime.step(60);
    auto h = heard();
    // Must hold before the loop, since h[f] on a missing frame would insert zero levels, which
    // read as silence.
    ASSERT_EQ(h.size(), 60u);
    for (int f = 1; f <= 60; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_GT(h[f].theme, Heard); // the effect never interrupts the theme
        // Played at 5, the 15-frame effect fills 5 to 19. Played at 30 it would end after 44, but
        // the restart at 35 carries it to 49.
        bool effectOn = (f >= 5 && f < 20) || (f >= 30 && f < 50);
        if (effectOn) {
            EXPECT_GT(h[f].effect, Heard);
        } else {
            EXPECT_LT(h[f].effect, Absent);
        }
    }
    EXPECT_FALSE(effect->isPlaying());
    EXPECT_TRUE(theme->isPlaying());
}

TEST_F(AudioInFrames, MuteStopAndDeactivationSilenceTheSourceOnly) {
    load([this](int frame) {
        if (frame == 2) {
            // Without the loop the clip would end after frame 16, and the silence from frame 30
            // would say nothing about deactivation.
            effect->setLoop(true);
            effect->play();
        }
        if (frame == 10) theme->setMuted(true); // fades over frame 10, silent from 11
        if (frame == 20) theme->setMuted(false);
        if (frame == 30) effect->sceneObject().setActive(false);
        if (frame == 40) effect->sceneObject().setActive(true); // does not play again by itself
        if (frame == 45) theme->stop();
    });
    runtime.step(50);
    auto h = heard();
    for (int f = 1; f <= 50; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // Frames 10 and 20 are left out for the theme, because the level is still moving there.
        // The stop at 45 has no such frame: that block is already silent.
        if (f <= 9 || (f >= 21 && f < 45)) {
            EXPECT_GT(h[f].theme, Heard);
        } else if ((f >= 11 && f <= 19) || f >= 45) {
            EXPECT_LT(h[f].theme, Absent);
        }
        if (f >= 2 && f < 30) {
            EXPECT_GT(h[f].effect, Heard);
        } else {
            EXPECT_LT(h[f].effect, Absent);
        }
    }
    // The mute was lifted at frame 20, so the silence at the end comes from stop() alone.
    EXPECT_TRUE(theme->muted() == false && !theme->isPlaying());
    EXPECT_FALSE(effect->isPlaying());
}

TEST_F(AudioInFrames, TheListenerScalesTheMixAndAPausedGameStillSounds) {
    load([this](int frame) {
        if (frame == 10) listener->setVolume(0.5f);
        if (frame == 20) listener->setMuted(true);
        if (frame == 30) listener->sceneObject().setActive(false); // no listener: heard in full
        if (frame == 40) engine::Time::setSpeed(0);
    });
    runtime.step(50);
    auto h = heard();
    // The level before the script touches the listener. The other blocks are compared with it as
    // ratios, each taken five frames after a change so that no fade is caught.
    double full = h[5].theme;
    EXPECT_NEAR(h[15].theme / full, 0.5, 0.01);
    EXPECT_LT(h[25].theme, Absent);
    // The listener was both muted and at half volume when it was deactivated, and neither setting
    // applies any longer.
    EXPECT_NEAR(h[35].theme / full, 1.0, 0.01);
    EXPECT_NEAR(h[45].theme / full, 1.0, 0.01); // frames at speed 0 still last 1/60 s of sound
    // Ten of the 50 frames ran at speed 0 and still produced 800 samples each.
    EXPECT_EQ(engine::Audio::device().samplePosition(), 50 * 800);
}

TEST_F(AudioInFrames, PlayOnASourceThatIsNotLiveWarnsAndPlaysNothing) {
    load([](int) {});
    effect->sceneObject().setActive(false);
    // Begins after the scene is built and the object deactivated, so the comparison covers what
    // play() logs and nothing earlier.
    engine::LogCapture log;
    effect->play();
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"AudioSource on \"fx\" is not live: play() plays nothing"});
    runtime.step(3);
    EXPECT_FALSE(effect->isPlaying());
    for (auto& [frame, h] : heard())
        EXPECT_LT(h.effect, Absent) << "frame " << frame;
}

TEST_F(AudioInFrames, ACopiedSourceKeepsTheSettingsAndPlaysOnItsOwn) {
    load([](int) {});
    runtime.step();
    // A value other than the default of 1, so that the copy can only have it from the source.
    effect->setVolume(0.5f);
    auto& copy = engine::copyObject(effect->sceneObject());
    auto* copied = copy.get<AudioSource>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->clip(), effect->clip());
    EXPECT_EQ(copied->volume(), 0.5f);
    EXPECT_FALSE(copied->isPlaying());
    copied->play();
    runtime.step(2);
    EXPECT_TRUE(copied->isPlaying());
    EXPECT_FALSE(effect->isPlaying());
    // The last entry is the newest block, frame 3, in which only the copy plays the effect, since
    // the source was never started.
    EXPECT_GT(heard().rbegin()->second.effect, Heard);
}

} // namespace

// What the inspector shows of a source: its clip and settings, and whether it is playing now —
// a one-shot clip stops being "playing" at its end, a stopped looped one at once.
TEST_F(AudioInFrames, ItsFieldsSayWhichClipAndWhetherItPlays) {
    // Collects the visited fields as text by name. Numbers go through std::to_string, so 1 becomes
    // "1.000000" and is parsed back before it is compared.
    struct Shown final : engine::FieldVisitor {
        std::map<std::string, std::string, std::less<>> values;
        void boolean(std::string_view name, bool v) override {
            values[std::string(name)] = v ? "true" : "false";
        }
        void text(std::string_view name, const std::string& v) override {
            values[std::string(name)] = v;
        }
        void number(std::string_view name, double v, bool) override {
            values[std::string(name)] = std::to_string(v);
        }
    };
    // Takes a new snapshot on each call, so a later check sees the present state. A field that was
    // not visited reads as an empty string and fails its comparison.
    auto shown = [](AudioSource& s) {
        Shown v;
        s.visitFields(v);
        return v.values;
    };
    load([this](int frame) {
        if (frame == 5) effect->play();
        if (frame == 40) theme->stop();
    });
    // Frame 10 lies within the effect's run from 5 to 19. The next checks come at frame 30, after
    // its end, and at frame 45, after the theme's stop at 40.
    runtime.step(10);
    EXPECT_EQ(shown(*theme)["clip"], "theme");
    EXPECT_EQ(shown(*theme)["loop"], "true");
    EXPECT_EQ(shown(*theme)["playing"], "true");
    EXPECT_EQ(shown(*effect)["playing"], "true");
    EXPECT_EQ(shown(*effect)["loop"], "false");
    runtime.step(20); // the effect's 15 frames are over
    EXPECT_EQ(shown(*effect)["playing"], "false");
    EXPECT_EQ(shown(*theme)["playing"], "true");
    runtime.step(15);
    EXPECT_EQ(shown(*theme)["playing"], "false");
    EXPECT_EQ(shown(*theme)["clip"], "theme") << "a stopped source keeps its clip";
    EXPECT_EQ(std::stod(shown(*theme)["volume"]), 1.0);
}
