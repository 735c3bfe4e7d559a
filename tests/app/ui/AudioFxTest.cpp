// The app's sounds heard on the loopback device: which clip plays through which source, the
// theme music of the scanned product, the sound switch; and the link button.
#include "app/ui/AudioFx.h"
#include "app/ar/ARCamObject.h"
#include "app/ui/MuteAllSound.h"
#include "engine/audio/Audio.h"
#include "engine/audio/AudioProbe.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/OpenUrl.h"

#include <gtest/gtest.h>

using namespace varnelar;
using audiotest::level;
using audiotest::tone;
using engine::SceneObject;

namespace {

// A level between the two limits fails the test in heard(), so a leaking or half-mixed clip is
// never quietly counted as either playing or silent.
constexpr double Heard = 0.05, Absent = 1e-3;
// One tone per clip: effects 0..2, themes 3 and 4.
constexpr double Hz[] = {1200, 1800, 2400, 480, 720}; // whole cycles in a frame's block

// Plays the sounds into a loopback device and judges the mix itself, so a test hears what a
// listener would and doesn't rely on the state of the sources. Each clip is a tone of its own
// pitch, which lets several be told apart in one block.
struct Sounds : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    std::shared_ptr<engine::MixReader> reader;
    AudioFx* fx = nullptr;
    ARCamObject* ar = nullptr;

    Sounds() {
        // The loopback device is in place before the scene is built, so what its sources play ends
        // up where the reader can take it.
        reader = engine::Audio::useDevice(engine::AudioDevice::openLoopback())
                     .addReader(engine::AudioDevice::Rate * 10);
        rt.scenes().registerScene("S", 0, [this](engine::Scene& s) {
            auto& player = s.createObject("AudioFx");
            fx = &player.add<AudioFx>();
            for (int i = 0; i < 5; ++i)
                fx->clipFx.push_back(tone("clip" + std::to_string(i), Hz[i], i < 3 ? 0.5 : 3));
            // Effects and themes get separate sources; this is why a new effect can cut off the
            // last effect and leave the theme running.
            fx->_FxSource =
                &SceneObject::create("Fx", player.transform()).add<engine::AudioSource>();
            auto& theme =
                SceneObject::create("Theme", player.transform()).add<engine::AudioSource>();
            theme.setLoop(true);
            fx->_ThemeSource = &theme;
            ar = &s.createObject("AR").add<ARCamObject>();
        });
        rt.scenes().loadSceneNow(0);
        rt.step();
        // Drops the audio of the first frame, so a test's first heard() judges only what came
        // after.
        reader->takeAll();
    }
    // Steps a frame and says which clips the frame's mix held.
    std::string heard() {
        // The result lists clip numbers in rising order, so "03" means that clips 0 and 3 sound
        // together. Only the newest block is measured, and having no block at all counts as
        // silence.
        rt.step();
        auto blocks = reader->takeAll();
        std::string s;
        for (int i = 0; i < 5; ++i) {
            const double l = blocks.empty() ? 0 : level(blocks.back(), Hz[i]);
            EXPECT_TRUE(l > Heard || l < Absent) << "clip " << i << " half heard: " << l;
            if (l > Heard) s += std::to_string(i);
        }
        return s;
    }
    std::string heardAfter(int frames) {
        // Steps the given number of frames in all but judges only the last: heardAfter(2) throws
        // the first away, so the frame in which a clip is replaced or stopped is not measured.
        rt.step(frames - 1);
        reader->takeAll();
        return heard();
    }
};

} // namespace

TEST_F(Sounds, AnEffectReplacesTheEffectButNeverTheTheme) {
    fx->PlayThemeSong(3);
    EXPECT_EQ(heard(), "3");
    fx->playSoundFx(0);
    EXPECT_EQ(heard(), "03");
    // Clip 1 takes the effect source over from clip 0 while the theme goes on, hence "13" and not
    // "013".
    fx->playSoundFx(1);
    EXPECT_EQ(heardAfter(2), "13");
    fx->PlayThemeSong(4);
    EXPECT_EQ(heardAfter(2), "14") << "a new theme replaces the theme";
}

TEST_F(Sounds, IndexesOutsideTheListWarnAndPlayNothing) {
    // With five clips the valid indexes are 0 to 4, so 5 is the first one past the end and -1 lies
    // before the start. Each row expects two warnings, one from each call.
    for (int bad : {5, -1}) {
        engine::LogCapture log;
        fx->playSoundFx(bad);
        fx->PlayThemeSong(bad);
        EXPECT_EQ(heard(), "");
        ASSERT_EQ(log.warnings().size(), 2u);
        EXPECT_EQ(log.warnings()[0],
                  "AudioFx.playSoundFx: no clip " + std::to_string(bad) + " (the list has 5)");
    }
}

TEST_F(Sounds, ThemeMusicFollowsTheLastFoundContent) {
    auto& features = SceneObject::create("Features").add<PlayFeaturesAudio>();
    features._ForThemeSong = 3;
    ar->ContentName = "varnelar_sampletidegrid";
    features.PlayMusic(true);
    EXPECT_EQ(heard(), "") << "the sample page has no music";

    ar->ContentName = "varnelar_tidegrid";
    features.PlayMusic(true);
    EXPECT_EQ(heard(), "3");
    ar->ContentName = "varnelar_sampletidegrid"; // a second marker found
    features.PlayMusic(false);                   // the ocean puzzle lost
    EXPECT_EQ(heardAfter(2), "3") << "the stop is skipped: the last content is another";
    // StopMusic doesn't look at the content name: the sample is still the last content, yet the
    // theme ends here, where PlayMusic(false) left it playing.
    features.StopMusic();
    EXPECT_EQ(heardAfter(2), "");
}

TEST_F(Sounds, MidWaterThemeOnlyInAMidWaterScene) {
    // Clip 3 is asked for three times: with no PlayFeaturesAudio, with one whose _ForThemeSong is
    // 3, and with the value 4. Only the last request is heard.
    fx->PlayMidWaterSong(3);
    EXPECT_EQ(heard(), "") << "no PlayFeaturesAudio";
    auto& features = SceneObject::create("Features").add<PlayFeaturesAudio>();
    features._ForThemeSong = 3;
    fx->PlayMidWaterSong(3);
    EXPECT_EQ(heard(), "");

    features._ForThemeSong = 4;
    fx->PlayMidWaterSong(3);
    EXPECT_EQ(heardAfter(2), "3");
    auto& scene4 = SceneObject::create("Scene4").add<PlayFeaturesAudio>();
    // No play method is called for this object. The value 4, set before the next step, is enough
    // for it to start clip 4, which takes the theme source over from clip 3.
    scene4._ForThemeSong = 4;
    EXPECT_EQ(heardAfter(3), "4") << "a mid-water scene starts clip 4 before its first frame";
}

TEST_F(Sounds, TheSwitchMutesBothPlayerSourcesOnly) {
    auto& other = SceneObject::create("Other").add<engine::AudioSource>();
    // A looping clip on a source outside the player serves as the control: it must be heard in
    // every check of this test.
    other.setClip(fx->clipFx[2]);
    other.setLoop(true);
    auto& sw = SceneObject::create("Switch").add<MuteAllSound>();
    sw.slideOff = &SceneObject::create("Off");
    sw.slideOn = &SceneObject::create("On");
    // Being listed here doesn't mute the source: the switch acts on the player's own two sources,
    // as the "2" below shows.
    sw.audioSources = {&other};
    fx->PlayThemeSong(3);
    other.play();
    EXPECT_EQ(heardAfter(2), "23");

    sw.Sound();
    // The flag reads the other way round from its name: isListen is true while the sound is muted,
    // and slideOff is the slide shown then.
    EXPECT_TRUE(sw.isListen);
    EXPECT_TRUE(sw.slideOff->activeFlag());
    EXPECT_FALSE(sw.slideOn->activeFlag());
    EXPECT_EQ(heardAfter(2), "2") << "the playing theme is silenced, the other source is not";
    fx->playSoundFx(0);
    EXPECT_EQ(heardAfter(2), "2") << "effects stay muted";

    // Muting silences the sources but doesn't stop them: effect 0, started while muted, is heard
    // now together with the theme.
    sw.Sound();
    EXPECT_FALSE(sw.isListen);
    EXPECT_FALSE(sw.slideOff->activeFlag());
    EXPECT_TRUE(sw.slideOn->activeFlag());
    EXPECT_EQ(heardAfter(2), "023");
}

TEST(OpenLink, OnlyWebLinksAreHandedToTheSystem) {
    std::vector<std::string> opened;
    // The recorder stands in for the system's opener, so the test launches nothing and can compare
    // the exact list of links passed on.
    engine::OpenUrl::setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    auto& link = SceneObject::create("Link").add<OpenLinkSample>();
    engine::LogCapture log;
    // The first two pass, since the scheme is matched whatever its letter case. The other four are
    // refused, the third web address because of its space, and each gives one warning.
    for (const char* url : {"https://example.com/ocean", "HTTP://example.com", "file:///etc/passwd",
                            "javascript:alert(1)", "https://example.com/a b", "--help"})
        link.OpenSampleLink(url);
    // The recorder refers to the local vector, so it is taken out before that vector goes away.
    engine::OpenUrl::setOpener(nullptr);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://example.com/ocean", "HTTP://example.com"}));
    ASSERT_EQ(log.warnings().size(), 4u);
    EXPECT_EQ(log.warnings()[0],
              "OpenUrl: only http and https links are opened, not \"file:///etc/passwd\"");
}
