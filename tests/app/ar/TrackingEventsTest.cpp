// Found and lost on a target object: content, scan pointer, feature buttons, theme music, the
// last found marker, the marker in view, and the target's renderers, colliders and UI roots.
#include "ArFixture.h"

#include "app/ar/CheckAvailableAssets.h"
#include "app/ar/DefaultDataEvent.h"
#include "app/ar/DefaultTrackableEventHandleCustom.h"
#include "app/ar/LoadContentBundle.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/foundation/Preferences.h"
#include "app/ui/AudioFx.h"
#include "engine/audio/Audio.h"
#include "engine/audio/AudioProbe.h"
#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshView.h"
#include "engine/tracking/ImageTarget.h"
#include "engine/ui/UiRoot.h"

using namespace artest;
using namespace varnelar;
using engine::tracking::ImageTarget;

namespace {

// The two product names with a behaviour of their own: in the table below, a find of Full brings
// the panel, all three buttons and the music, while Sample brings the panel with one button and no
// music. Other names, such as reef_cards, leave the panel as it was.
constexpr const char* Full = "varnelar_tidegrid";
constexpr const char* Sample = "varnelar_sampletidegrid";

// Plain pointers into one scene object, valid only until that object is destroyed. find() and
// lose() raise the image target's own events, so a test reaches the handler the way tracking does
// and not by calling it.
struct Target {
    SceneObject* object = nullptr;
    ImageTarget* image = nullptr;
    MarqenImageTrackableEventHandler* handler = nullptr;
    SceneObject* content = nullptr;
    void find() const { image->found.raise(); }
    void lose() const { image->lost.raise(); }
};

struct Events : ArWorld {
    std::shared_ptr<engine::MixReader> reader;

    Events() {
        reader = engine::Audio::useDevice(engine::AudioDevice::openLoopback())
                     .addReader(engine::AudioDevice::Rate);
        // Set before enterAr() so that the AR scene comes up with its sound object already in it;
        // music() later reaches that object through AudioFx::audioFx.
        addToArScene = [](engine::Scene& s) {
            auto& player = s.createObject("AudioFx");
            auto& fx = player.add<AudioFx>();
            for (int i = 0; i < 5; ++i)
                fx.clipFx.push_back(audiotest::tone("clip" + std::to_string(i), 480, 3));
            fx._FxSource = &child(player, "Fx", true).add<engine::AudioSource>();
            fx._ThemeSource = &child(player, "Theme", true).add<engine::AudioSource>();
            s.createObject("Music").add<PlayFeaturesAudio>()._ForThemeSong = 3;
        };
        enterAr();
        stepUntil([&] { return allLoaded(); }); // no markers: at once
    }
    // A target object as the marker loader makes it, with content placed, hidden, on it.
    static Target make(const std::string& name) {
        Target t;
        t.object = &SceneObject::create(name);
        t.image = &t.object->add<ImageTarget>();
        t.image->setTargetName(name);
        t.handler = &t.object->add<MarqenImageTrackableEventHandler>();
        // Without a third argument child() leaves the new object inactive, unlike the two sound
        // sources above, so an active content later on is the work of a find.
        t.content = &child(*t.object, name.c_str());
        t.content->add<engine::MeshView>();
        t.handler->MyObject = t.content;
        return t;
    }
    static bool music() { return AudioFx::audioFx->ThemeSource()->isPlaying(); }
    // Reads the object's own flag and not that of its parents, so a button can count as on inside
    // a hidden panel.
    static bool on(const Ref<SceneObject>& o) { return o->activeFlag(); }
    // Joins the letters in a fixed order, so one comparison covers all three buttons: OceanZone
    // and VRMode alone give "OV", and a button too many fails as surely as one missing.
    static std::string buttons() {
        std::string s;
        if (on(ui().OceanZone)) s += "O";
        if (on(ui().MarineLib)) s += "L";
        if (on(ui().VRMode)) s += "V";
        return s;
    }
    static std::string lastFound() { return engine::Preferences::getString(PrefKeys::OnAssetsVR); }
};

} // namespace

TEST_F(Events, FoundFollowsTheProductAndTheOpenBrowser) {
    const struct {
        const char* marker;
        bool browserOpen;
        bool panelBefore;
        bool panel, music;
        const char* buttons; // when the panel is set up
        const char* scanned;
    } cases[] = {
        {Full, false, false, true, true, "OLV", Full},
        {Full, true, false, false, false, "", "before"},
        {Sample, false, false, true, false, "O", Sample},
        {"reef_cards", false, false, false, false, "", "before"},
        {"reef_cards", false, true, true, false, "", "before"},
    };
    // The second row shows what an open browser holds back: panel, buttons, music and scanned
    // marker stay as they were, yet the content still appears and the last found name is still
    // stored. The two reef_cards rows differ only in panelBefore, which proves that the find
    // leaves the panel alone instead of switching it off.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.marker) + (c.browserOpen ? " with a browser open" : ""));
        Target t = make(c.marker);
        ui().MarineLibs = c.browserOpen;
        ui().currentScannedMarker = "before";
        ui().SP_Features->setActive(c.panelBefore);
        // The rows share one UI, so what an earlier find switched on is cleared first; an empty
        // buttons column then means that this find switched none on.
        for (auto* b : {&ui().OceanZone, &ui().MarineLib, &ui().VRMode})
            (*b)->setActive(false);
        // Switched on by hand so that the check after the find proves that it was hidden, in the
        // rows with no product too.
        ui().GamePointer->setActive(true);
        engine::LogCapture log;
        t.find();
        EXPECT_FALSE(on(ui().GamePointer));
        EXPECT_TRUE(t.content->activeFlag());
        EXPECT_EQ(ARCamObject::instance->ContentName, c.marker);
        EXPECT_EQ(lastFound(), c.marker);
        EXPECT_EQ(on(ui().SP_Features), c.panel);
        EXPECT_EQ(buttons(), c.buttons);
        EXPECT_EQ(music(), c.music);
        EXPECT_EQ(ui().currentScannedMarker, c.scanned);
        // The name is logged for each marker, the "Akses" line only where buttons are set up.
        // Sample thus gives two lines, and Full with a browser open gives one.
        std::vector<std::string> lines{c.marker};
        if (*c.buttons) lines.push_back(std::string("Akses ") + c.marker);
        EXPECT_EQ(log.texts(), lines);
        // The loss also stops the theme that the first row started; without it the second row,
        // which expects silence, would still hear it.
        t.lose();
        engine::destroy(*t.object);
        rt->step();
    }
}

TEST_F(Events, LostUndoesTheFindUnlessABrowserIsOpen) {
    Target t = make(Full);
    for (bool browserOpen : {false, true}) {
        SCOPED_TRACE(browserOpen ? "browser open" : "no browser");
        // The browser has to be closed during the find, since an open one would keep panel and
        // music off and the two assertions below would fail. It is opened only between the find
        // and the loss.
        ui().MarineLibs = false;
        t.find();
        ASSERT_TRUE(music());
        ASSERT_TRUE(on(ui().SP_Features));
        ui().MarineLibs = browserOpen;
        t.lose();
        EXPECT_FALSE(t.content->activeFlag());
        EXPECT_FALSE(on(ui().SP_Features));
        EXPECT_EQ(on(ui().GamePointer), !browserOpen);
        EXPECT_EQ(music(), browserOpen) << "the music goes on while a browser is open";
        EXPECT_EQ(ui().currentScannedMarker, "");
        // A loss with a browser open leaves the theme playing, so it is stopped here to keep the
        // passes independent of their order.
        AudioFx::audioFx->ThemeSource()->stop();
    }
}

TEST_F(Events, WhileContentLoadsAFindShowsNothingButStillSwitchesTheTargetOn) {
    Target t = make(Full);
    auto& mesh = *t.content->get<engine::MeshView>();
    // Disabled first, because a new mesh view that was enabled anyway would prove nothing about
    // the find switching it on.
    mesh.setEnabled(false);
    // A recognisable old value in both places tells "left alone" apart from "cleared".
    ARCamObject::instance->ContentName = "earlier";
    engine::Preferences::setString(PrefKeys::OnAssetsVR, "earlier");
    busy->setActive(true);
    int raised = 0;
    t.handler->OnTargetFound.add([&] { ++raised; });
    t.find();
    EXPECT_FALSE(t.content->activeFlag());
    EXPECT_EQ(ARCamObject::instance->ContentName, "earlier");
    EXPECT_EQ(lastFound(), "earlier");
    EXPECT_FALSE(music());
    EXPECT_FALSE(on(ui().SP_Features));
    EXPECT_FALSE(on(ui().GamePointer));
    EXPECT_TRUE(mesh.enabled());
    EXPECT_EQ(raised, 1);
}

TEST_F(Events, FindLoseFindShowsTheSameContentAndKeepsTheLastFound) {
    Target t = make("reef_cards");
    // make() has already added one mesh view, so this is the second; content rebuilt by the later
    // find would not have both.
    t.content->add<engine::MeshView>(); // state the content was left in stays
    t.find();
    t.lose();
    EXPECT_EQ(lastFound(), "reef_cards") << "kept after the loss";
    t.find();
    EXPECT_EQ(t.handler->MyObject.get(), t.content);
    EXPECT_TRUE(t.content->activeFlag());
    EXPECT_EQ(t.content->getAll<engine::MeshView>().size(), 2u);
}

TEST_F(Events, TwoMarkersInViewEachShowTheirOwnAndEitherLossClearsTheMarkerInView) {
    // The UI keeps a single name for the marker in view, so the second find overwrites the first,
    // and a loss empties it without going back to the target still seen.
    Target full = make(Full), other = make(Sample);
    full.find();
    other.find();
    EXPECT_TRUE(full.content->activeFlag());
    EXPECT_TRUE(other.content->activeFlag());
    EXPECT_EQ(ui().currentScannedMarker, Sample);
    other.lose();
    EXPECT_TRUE(full.content->activeFlag());
    EXPECT_FALSE(other.content->activeFlag());
    EXPECT_EQ(ui().currentScannedMarker, "") << "even though the full product is in view";
}

TEST_F(Events, RenderersCollidersAndUiRootsOfTheWholeTargetFollowFoundAndLost) {
    Target t = make("reef_cards");
    auto& hidden = child(*t.content, "Deep"); // inactive, below the inactive content
    auto& deeper = child(hidden, "Deeper");
    // The parts sit on the target itself, on its inactive content and on two more inactive levels
    // below, so a search that skipped inactive objects would miss most of them.
    std::vector<engine::Component*> parts{
        &t.object->add<engine::MeshView>(), &hidden.add<engine::MeshView>(),
        &deeper.add<engine::Collider>(), &hidden.add<engine::UiRoot>(),
        t.content->get<engine::MeshView>()};
    // True only when every part agrees, so a half-switched target fails both all(true) and
    // all(false).
    auto all = [&](bool enabled) {
        for (auto* p : parts)
            if (p->enabled() != enabled) return false;
        return true;
    };
    for (auto* p : parts)
        p->setEnabled(false);
    // Each entry is taken inside the event, so two true values show that the parts had already
    // been switched when the listeners ran.
    std::vector<bool> atRaise;
    t.handler->OnTargetFound.add([&] { atRaise.push_back(all(true)); });
    t.handler->OnTargetLost.add([&] { atRaise.push_back(all(false)); });
    t.find();
    EXPECT_TRUE(all(true));
    t.lose();
    EXPECT_TRUE(all(false));
    EXPECT_EQ(atRaise, (std::vector<bool>{true, true})) << "raised after the switch";
}

TEST_F(Events, SceneVariantsDoTheStepsWithoutTheTargetsParts) {
    // This object has no image target, so the test calls the tracking methods directly.
    auto& o = SceneObject::create(Full);
    auto& custom = o.add<DefaultTrackableEventHandleCustom>();
    EXPECT_EQ(
        custom.StatusFilter,
        DefaultTrackableEventHandleCustom::TrackingStatusFilter::Tracked_ExtendedTracked_Limited);
    // Pins the number as well as the name: an enumerator inserted before this one would fail here.
    EXPECT_EQ(static_cast<int>(DefaultDataEvent::TrackingStatusFilter::Tracked_ExtendedTracked), 1);
    EXPECT_EQ(o.add<DefaultDataEvent>().StatusFilter,
              DefaultDataEvent::TrackingStatusFilter::Tracked_ExtendedTracked_Limited);
    auto& content = child(o, "content");
    auto& mesh = content.add<engine::MeshView>();
    mesh.setEnabled(false);
    custom.MyObject = &content;
    int found = 0, lost = 0;
    custom.OnTargetFound.add([&] { ++found; });
    custom.OnTargetLost.add([&] { ++lost; });
    ui().currentScannedMarker = "before";

    custom.OnTrackingFound();
    EXPECT_TRUE(content.activeFlag());
    EXPECT_TRUE(on(ui().SP_Features));
    EXPECT_TRUE(music());
    EXPECT_EQ(ui().currentScannedMarker, "before") << "the variant leaves the marker in view";
    EXPECT_FALSE(mesh.enabled()) << "nor does it switch renderers";
    custom.OnTrackingLost();
    EXPECT_FALSE(content.activeFlag());
    EXPECT_FALSE(on(ui().SP_Features));
    EXPECT_TRUE(on(ui().GamePointer));
    EXPECT_FALSE(music());
    EXPECT_EQ(ui().currentScannedMarker, "before");
    EXPECT_EQ(found + lost, 2);
}

TEST_F(Events, TheVariantStartsContentLoadingUnderItself) {
    addBundle("reef_a");
    pool()._IsAssetReady = false; // a first entry: the bundle is read
    auto& holder = SceneObject::create("holder");
    // The checker lives on a separate object, so finding the loader under "custom" shows that the
    // variant handed over itself as the parent.
    holder.add<CheckAvailableAssets>();
    auto& o = SceneObject::create("custom");
    auto& custom = o.add<DefaultTrackableEventHandleCustom>();
    custom.OnLoadBundle("reef_a");
    auto* check = CheckAvailableAssets::checkAvailableAssets.get();
    EXPECT_EQ(check->TmpNameFile(), "reef_a");
    EXPECT_EQ(check->isTracker(), &o);
    ASSERT_TRUE(check->loader());
    EXPECT_EQ(check->loader()->parent(), &o);
    ASSERT_TRUE(stepUntil([&] { return !check->loader(); })) << "the loader is done and gone";
    // The content is a child named after its bundle. It carries no loader of its own and stays
    // inactive, ready for a find to show it.
    auto* placed = o.transform().find("reef_a");
    ASSERT_TRUE(placed);
    EXPECT_FALSE(placed->sceneObject().get<LoadContentBundle>());
    EXPECT_FALSE(placed->sceneObject().activeFlag());
}
