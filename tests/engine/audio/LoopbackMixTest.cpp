// What the listener hears, rendered on OpenAL Soft's loopback device at 48 kHz stereo: each clip
// is a tone of its own frequency, so every 1/60 s block shows which clips sound in it.
#include "AudioProbe.h"

#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioVoice.h"
#include "engine/audio/SoundClip.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using audiotest::level;
using audiotest::peak;
using audiotest::tone;
using engine::AudioDevice;
using engine::AudioOutput;
using engine::AudioVoice;
using engine::MixBlock;

// At 48000 / 60 = 800 samples a block, a 480 Hz tone makes exactly 8 cycles and a 1200 Hz tone
// exactly 20. Whole cycles keep one tone from leaking into the measured level of the other, which
// is what allows a bound as tight as Absent.
constexpr int FrameSamples = AudioDevice::Rate / 60; // 800: whole cycles of 60 Hz multiples
constexpr double Heard = 0.1;                        // a 0.5 tone sounds at about 0.3 per channel
constexpr double Absent = 1e-4;

// Time here is counted in rendered blocks: the loopback device mixes when asked to, so results do
// not depend on how fast the machine runs. Googletest builds a new fixture, and so a new device,
// for each test.
class LoopbackMix : public ::testing::Test {
protected:
    // Lives in the fixture, so the voices and readers a test body creates as locals are gone
    // before the device is.
    std::unique_ptr<AudioDevice> device = AudioDevice::openLoopback();

    // Moves the mix on by 1/60 s and returns a reference to the device's block; the tests finish
    // reading it before they render again.
    const MixBlock& frame() { return device->render(FrameSamples); }
    // The level of `freq` in each of the next `frames` blocks.
    std::vector<double> levels(double freq, int frames) {
        // Rendering happens inside this loop, so two calls for two frequencies would look at
        // different blocks. Tests that compare tones within one block call frame() once and
        // level() twice.
        std::vector<double> out;
        for (int i = 0; i < frames; ++i)
            out.push_back(level(frame(), freq));
        return out;
    }
};

TEST_F(LoopbackMix, OpensAtFortyEightKilohertzStereoAndIsSilentWithNothingPlaying) {
    ASSERT_EQ(device->output(), AudioOutput::Loopback);
    // The voice has a clip but is not played: assigning a clip must not start it. One second is
    // 48000 sample frames, or 96000 interleaved samples, and the peak must be exactly zero.
    auto voice = device->createVoice();
    voice->setClip(tone("idle", 480, 1));
    const auto& block = device->render(AudioDevice::Rate);
    EXPECT_EQ(block.samples.size(), std::size_t(2 * AudioDevice::Rate));
    EXPECT_EQ(peak(block.samples), 0.0f);
    EXPECT_FALSE(voice->isPlaying());
}

TEST_F(LoopbackMix, EachClipIsHeardFromTheFrameItStarts) {
    auto theme = device->createVoice(), effect = device->createVoice();
    theme->setClip(tone("theme", 480, 2));
    effect->setClip(tone("effect", 1200, 2));
    // One silent block first, so that the theme starts at a later block boundary and not at the
    // very beginning of the device's output.
    frame();
    theme->play();
    std::vector<double> themeLevels, effectLevels;
    for (int f = 1; f <= 8; ++f) {
        // Started before the fourth block is rendered, so index 3 is the first entry of
        // effectLevels that must hold the tone. The check below uses i + 1 < 4 to match.
        if (f == 4) effect->play();
        const auto& block = frame();
        themeLevels.push_back(level(block, 480));
        effectLevels.push_back(level(block, 1200));
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_GT(themeLevels[i], Heard) << "frame " << i + 1;
        if (i + 1 < 4)
            EXPECT_LT(effectLevels[i], Absent) << "frame " << i + 1;
        else
            EXPECT_GT(effectLevels[i], Heard) << "frame " << i + 1;
    }
    // Two voices add up; neither takes the other's level.
    EXPECT_NEAR(themeLevels[7], themeLevels[0], 1e-3);
}

TEST_F(LoopbackMix, StopSilencesFromTheNextBlockAndPlayStartsFromTheBeginning) {
    // 0.1 s of 480 Hz, then 1200 Hz: what is heard tells where in the clip the voice is.
    auto first = tone("first", 480, 0.1)->samples(), second = tone("second", 1200, 0.4)->samples();
    // 4800 samples of the first part and 19200 of the second make a clip of 24000 samples, or 0.5
    // s.
    first.insert(first.end(), second.begin(), second.end());
    auto voice = device->createVoice();
    voice->setClip(engine::SoundClip::fromSamples("two-part", 48000, 1, first));
    voice->play();
    // Ten blocks are 8000 samples. The first part ends after 4800, at the end of start[5];
    // start[7] lies wholly in the second part, one block clear of the seam.
    auto start = levels(480, 10); // 6 frames of the first part, then the second
    EXPECT_GT(start[0], Heard);
    EXPECT_LT(start[7], Absent);
    EXPECT_GT(level(frame(), 1200), Heard);

    // Eleven blocks have been played by now, so a play() that merely carried on would give 1200 Hz
    // and a position of 12/60 = 0.2 s after the next block. A restart gives 480 Hz and 1/60 s.
    voice->play(); // again while playing: from the start
    EXPECT_GT(level(frame(), 480), Heard);
    EXPECT_NEAR(voice->playbackSeconds(), 1.0 / 60, 1e-3);

    // Unlike muting, a stop leaves no fade in the next block: the peak is compared with exact
    // zero. The position goes back to zero as well.
    voice->stop();
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_EQ(peak(frame().samples), 0.0f);
    EXPECT_EQ(voice->playbackSeconds(), 0.0);
}

TEST_F(LoopbackMix, AClipEndsUnlessItLoops) {
    auto once = device->createVoice(), looped = device->createVoice();
    once->setClip(tone("once", 480, 0.1)); // six frames
    looped->setClip(tone("looped", 1200, 0.1));
    looped->setLoop(true);
    once->play();
    looped->play();
    // Six blocks of 800 use up the clip's 4800 samples exactly, so the voice must report its end
    // now, without one more block being rendered.
    auto onceLevels = levels(480, 6);
    for (double l : onceLevels)
        EXPECT_GT(l, Heard);
    EXPECT_FALSE(once->isPlaying());
    // Sixty blocks are ten passes of the looped clip. The tone must be present in each of them, so
    // a gap of a block at a seam would fail. The clip holds 120 whole cycles of 1200 Hz, which
    // makes the passes join smoothly.
    for (int f = 0; f < 60; ++f) {
        const auto& block = frame();
        ASSERT_LT(level(block, 480), Absent) << "frame " << f;
        ASSERT_GT(level(block, 1200), Heard) << "frame " << f;
    }
    EXPECT_TRUE(looped->isPlaying());

    // After 6 + 60 blocks the loop stands at the boundary of a pass. The next block goes 800
    // samples into a new one, and the 4800 rendered after it cover the remaining 4000.
    looped->setLoop(false); // the pass under way still plays to its end
    frame();
    EXPECT_TRUE(looped->isPlaying());
    device->render(AudioDevice::Rate / 10);
    EXPECT_FALSE(looped->isPlaying());
}

TEST_F(LoopbackMix, MutedVoicePlaysSilentlyAndMutingFadesOverOneFrame) {
    auto muted = device->createVoice(), other = device->createVoice();
    muted->setClip(tone("muted", 480, 2));
    other->setClip(tone("other", 1200, 2));
    // Set before play(), so there is no earlier gain to fade from and the first block is already
    // silent. Muting later, as below, needs a block for the fade.
    muted->setMuted(true);
    muted->play();
    other->play();
    const auto& block = frame();
    EXPECT_TRUE(muted->isPlaying());
    EXPECT_LT(level(block, 480), Absent);
    EXPECT_GT(level(block, 1200), Heard); // other voices are not muted with it

    muted->setMuted(false);
    auto unmuted = levels(480, 2);
    EXPECT_GT(unmuted[0], Heard / 2); // the gain ramps up across the first block
    EXPECT_GT(unmuted[1], Heard);

    muted->setMuted(true); // silences a voice already playing
    // The gain still ramps down across this block, so it is rendered without being measured.
    frame();
    EXPECT_LT(level(frame(), 480), Absent);
    EXPECT_TRUE(muted->isPlaying());
}

TEST_F(LoopbackMix, VolumeScalesTheVoiceAndTheListenerScalesEverything) {
    auto voice = device->createVoice();
    voice->setClip(tone("tone", 480, 5));
    voice->setLoop(true);
    voice->play();
    frame();
    // Later levels are divided by this one, which cancels the gain of a mono clip per channel and
    // leaves the volume factors alone.
    double full = level(frame(), 480);

    struct Case {
        float voiceVolume, listenerVolume;
        bool listenerMuted;
        double expected;
    };
    // The expected ratio is the voice volume clamped to 0..1 times the listener volume, or 0 when
    // the listener is muted: 0.5 * 0.5 gives 0.25, 2 counts as 1 and -1 as 0.
    const Case cases[] = {
        {0.5f, 1, false, 0.5},     {0.25f, 1, false, 0.25}, {0, 1, false, 0}, {1, 0.5f, false, 0.5},
        {0.5f, 0.5f, false, 0.25}, {1, 1, true, 0},         {2, 1, false, 1}, // clamped
        {-1, 1, false, 0},
    };
    for (const auto& c : cases) {
        // All three settings are written for each case, so nothing carries over from the one
        // before.
        voice->setVolume(c.voiceVolume);
        device->setListenerVolume(c.listenerVolume);
        device->setListenerMuted(c.listenerMuted);
        frame(); // the gain ramps over one block
        EXPECT_NEAR(level(frame(), 480) / full, c.expected, 0.01)
            << "voice " << c.voiceVolume << " listener " << c.listenerVolume << " muted "
            << c.listenerMuted;
    }
}

TEST_F(LoopbackMix, StereoClipsKeepTheirSidesAndOtherRatesAreResampled) {
    auto stereo = device->createVoice(), slow = device->createVoice();
    stereo->setClip(tone("stereo", 480, 1, 0.5f, 48000, 2, 1200));
    // Played at 48 kHz without resampling, this tone would come out near 3000 * 48000 / 22050 =
    // 6531 Hz, and the level at 3000 Hz would be missing.
    slow->setClip(tone("slow", 3000, 1, 0.5f, 22050));
    stereo->play();
    slow->play();
    frame();
    const auto& block = frame();
    // The sides of a stereo clip reach their channels at the full 0.5, whereas a mono clip sounds
    // at about 0.3 in both.
    EXPECT_NEAR(level(block, 480, 0), 0.5, 0.01);
    EXPECT_LT(level(block, 480, 1), Absent);
    EXPECT_NEAR(level(block, 1200, 1), 0.5, 0.01);
    EXPECT_LT(level(block, 1200, 0), Absent);
    EXPECT_GT(level(block, 3000), Heard);
}

TEST_F(LoopbackMix, AVoiceWithoutADecodedClipStaysSilent) {
    // Installed before the decode, because the single warning counted below must cover decoding,
    // assigning and playing the broken clip together.
    engine::LogCapture log;
    auto broken = device->createVoice(), fine = device->createVoice();
    const unsigned char junk[] = {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd'};
    broken->setClip(engine::SoundClip::decode("junk.ogg", junk));
    fine->setClip(tone("fine", 1200, 1));
    broken->play();
    fine->play();
    EXPECT_FALSE(broken->isPlaying());
    const auto& block = frame();
    EXPECT_GT(level(block, 1200), Heard);
    EXPECT_EQ(log.warnings().size(), 1u);

    auto none = device->createVoice();
    none->play(); // no clip at all
    EXPECT_FALSE(none->isPlaying());
}

TEST_F(LoopbackMix, ReadersGetEveryBlockWithItsTimeAndDropTheOldestWhenFull) {
    auto voice = device->createVoice();
    voice->setClip(tone("tone", 480, 10));
    voice->play();
    // Capacities are in sample frames. This reader holds a second and is emptied after each step;
    // the small one holds two blocks and is left alone until the end, so it has to drop.
    auto reader = device->addReader(AudioDevice::Rate);
    auto small = device->addReader(2 * FrameSamples);

    // 600 frames of 1/60 s: 800 sample frames each, exactly one second per 60, no drift.
    std::int64_t expectedFirst = 0, received = 0;
    for (int f = 1; f <= 600; ++f) {
        // The target is an absolute time, so the device renders just the difference from where it
        // stands. The second argument is the frame number that the block carries.
        device->advanceTo(f / 60.0, f);
        engine::MixBlock block;
        while (reader->pop(block)) {
            ASSERT_EQ(block.firstSample, expectedFirst);
            ASSERT_EQ(block.frame, f);
            ASSERT_EQ(block.frames(), FrameSamples);
            ASSERT_GT(level(block, 480), Heard);
            expectedFirst += block.frames();
            ++received;
        }
    }
    EXPECT_EQ(received, 600);
    EXPECT_EQ(device->samplePosition(), 10 * AudioDevice::Rate);
    EXPECT_DOUBLE_EQ(device->seconds(), 10.0);
    EXPECT_EQ(device->advanceTo(10.0).frames(), 0); // already there

    // Of 600 * 800 = 480000 sample frames the newest 1600 are kept and 478400, or 598 blocks, are
    // dropped. The blocks left are those of frames 599 and 600.
    EXPECT_EQ(small->bufferedFrames(), 2 * FrameSamples);
    EXPECT_EQ(small->droppedFrames(), 598 * FrameSamples);
    auto kept = small->takeAll();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].frame, 599);
    EXPECT_DOUBLE_EQ(kept[1].endSeconds(), 10.0);
    EXPECT_EQ(small->bufferedFrames(), 0);

    reader.reset(); // a dropped reader is forgotten
    device->advanceTo(11.0);
}

TEST(AudioDevice, NoDeviceRunsSilentWithOneWarningAndVoicesStillEndOnTime) {
    engine::LogCapture log;
    auto device = AudioDevice::openSpeakers("no such device");
    ASSERT_EQ(device->output(), AudioOutput::Null);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{
                                  "No audio device (\"no such device\"): the app runs silent"});

    auto reader = device->addReader(AudioDevice::Rate);
    auto voice = device->createVoice();
    voice->setClip(tone("effect", 480, 0.5));
    voice->play();
    // No OpenAL output is running here, so advanceTo alone moves the voices on. The 0.5 s clip is
    // halfway at 0.25 and has ended at exactly 0.5.
    device->advanceTo(0.25, 15);
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_NEAR(voice->playbackSeconds(), 0.25, 1e-9);
    device->advanceTo(0.5, 30);
    EXPECT_FALSE(voice->isPlaying());

    // Restarted at 0.5 s, the loop has made nine whole passes by 5.0 s. Turning looping off at
    // that boundary must not end the voice at once; the tenth pass runs to 5.5 s.
    voice->setLoop(true);
    voice->play();
    device->advanceTo(5.0, 300);
    EXPECT_TRUE(voice->isPlaying());
    voice->setLoop(false); // the pass under way plays to its end
    EXPECT_TRUE(voice->isPlaying());
    device->advanceTo(5.5, 330);
    EXPECT_FALSE(voice->isPlaying());

    // The mix tap still tells the time, with silence, so a recording keeps its length.
    auto blocks = reader->takeAll();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().endSeconds(), 5.5);
    EXPECT_EQ(peak(blocks.back().samples), 0.0f);
    EXPECT_EQ(log.warnings().size(), 1u);
}

TEST(AudioDevice, SpeakersOnTheNullDriverPlayInRealTime) {
    // The last argument, 0, keeps a driver already chosen in the environment.
    setenv("ALSOFT_DRIVERS", "null", 0); // read when OpenAL first opens a device
    engine::LogCapture log;
    auto device = AudioDevice::openSpeakers();
    ASSERT_EQ(device->output(), AudioOutput::Speakers);
    EXPECT_TRUE(log.warnings().empty());
    auto voice = device->createVoice();
    // Five seconds is long enough that the real time passing between play() and the check cannot
    // end the clip.
    voice->setClip(tone("theme", 480, 5));
    voice->play();
    EXPECT_TRUE(voice->isPlaying());
    EXPECT_TRUE(device->advanceTo(1.0 / 60).samples.empty()); // that mix is not reachable
    voice->stop();
    EXPECT_FALSE(voice->isPlaying());
}

} // namespace
