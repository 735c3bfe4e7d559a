/*
 * Builds the AR screen in code: the camera with its tracker, the AR interface and the 360° viewer.
 * buildArScene makes the shared objects and then calls the builders, which pass controllers on
 * through one Controllers struct. The viewer comes first because a button of the AR interface
 * captures its gyro controller; the other builders append to one ui, where creation order is also
 * drawing order. Afterwards buttons call controller methods, and lambdas holding Refs switch
 * between the AR interface and the viewer.
 */
#include "scenes/ArScene.h"

#include "app/ar/ARCamObject.h"
#include "app/ar/ARCameraPicture.h"
#include "app/ar/LoaderTheme.h"
#include "app/ar/MarqenMarkerLoader.h"
#include "app/ar/PublicManager.h"
#include "app/ar/VirtualDataManager.h"
#include "app/capture/RecordButton.h"
#include "app/capture/RecordUI.h"
#include "app/capture/SliderHandlerCapture.h"
#include "app/datasets/AssetsDataMarker.h"
#include "app/foundation/MainPath.h"
#include "app/ui/AudioFx.h"
#include "app/ui/CarouselView.h"
#include "app/ui/MuteAllSound.h"
#include "app/ui/PanelDescUI.h"
#include "app/ui/ScrollValue_OceanZone.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "app/ui/marineLibrary.h"
#include "app/viewer/CameraControl.h"
#include "app/viewer/CreateAndAddObject.h"
#include "app/viewer/FeatureCamera.h"
#include "app/viewer/GyroAndAcc.h"
#include "app/viewer/SetCameraVR.h"
#include "app/viewer/TwitchDampening.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/Sprite.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/tracking/ImageTracker.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Scrollbar.h"
#include "scenes/Look.h"
#include "scenes/Panorama.h"
#include "scenes/Sounds.h"

#include <algorithm>
#include <cmath>

namespace varnelar::scenes {
namespace {

using engine::Ref;
using engine::SceneObject;
using engine::vec2;
using engine::vec4;
namespace colour = look::palette;

constexpr vec2 Top{0.5f, 1}, Centre{0.5f, 0.5f}, Bottom{0.5f, 0};
constexpr engine::Color Glass{0.02f, 0.11f, 0.20f, 0.78f};

engine::Color mix(engine::Color a, engine::Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

// The page that a found marker is printed on, as the camera would show it before the picture
// arrives: a dim, slightly blue room.
std::shared_ptr<engine::Texture> waitingPicture() {
    auto t = engine::Texture::create(64, 112, engine::PixelFormat::RGBA32, false);
    for (int y = 0; y < t->height(); ++y)
        for (int x = 0; x < t->width(); ++x) {
            // Brightness climbs from 0.10 at row 0 to about 0.18 at row 111, and a checker pattern
            // adds 0.02 to every other pixel. The multiplication by 0.08f runs first, which keeps
            // the division by the height out of integer arithmetic.
            const float v = 0.10f + 0.08f * y / t->height() + 0.02f * ((x + y) % 2);
            t->setPixel(x, y, {v * 0.8f, v, v * 1.2f, 1});
        }
    t->apply();
    return t;
}

// A white disc, drawn sliced: round buttons and dots, and pills of any length.
std::shared_ptr<engine::Sprite> discSprite() {
    // Built on the first call and shared by later ones, so all round images use one texture.
    static std::shared_ptr<engine::Sprite> sprite = [] {
        constexpr int N = 128;
        auto t = engine::Texture::create(N, N, engine::PixelFormat::RGBA32, false);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                // Distance from the pixel's centre to the disc's. The alpha below falls from 1 to
                // 0 over the last pixel, which smooths the rim: at d = 63.5 it is 0.5.
                const float d = std::hypot(x + 0.5f - N / 2.0f, y + 0.5f - N / 2.0f);
                t->setPixel(x, y, {1, 1, 1, std::clamp(N / 2.0f - d, 0.0f, 1.0f)});
            }
        t->apply();
        // A border of 63 on a 128 wide texture leaves 2 pixels in the middle to stretch, so the
        // round ends keep their shape.
        return engine::Sprite::create(t, {0, 0, N, N}, {0.5f, 0.5f}, 100, vec4(N / 2.0f - 1));
    }();
    return sprite;
}

// Sliced: pills keep round ends at any length; simple: a square becomes a disc.
engine::Image& round(engine::Image& image, bool pill = true) {
    image.setSprite(discSprite());
    // Simple scales the whole disc, which stays round only while the rectangle is square.
    image.setType(pill ? engine::ImageMode::Sliced : engine::ImageMode::Simple);
    return image;
}

// y runs from the card's bottom edge up to the button's centre: with a height of 120, a y of 110
// leaves 50 below the button.
engine::Button& closeButton(SceneObject& card, float y) {
    return look::button(card, "CloseButton", "Close", Bottom, {0, y}, {420, 120}, colour::coral);
}

// A card on a dimmed screen; the card is returned.
SceneObject& dialog(SceneObject& ui, const char* name, const char* title, vec2 size) {
    // The shade fills its parent and holds the card, so hiding this one object hides both.
    auto& screen = look::fill(ui, name, vec4(0), false);
    look::panel(screen, colour::shade);
    auto& card = look::place(screen.sceneObject(), "Card", Centre, {0, 0}, size);
    look::panel(card, colour::foam);
    look::label(look::place(card.sceneObject(), "Heading", Top, {0, -90}, {size.x - 80, 90}), title,
                60, colour::deepSea);
    // Callers add content to the card and reach the shade through its parent.
    return card.sceneObject();
}

// Passes controllers from the code that makes them to the code that wires them up. buildArScene
// fills ar, ui, panels and arUi, and buildViewer the rest, so whoever reads a field must run after
// it is set. The struct dies with buildArScene; callbacks copy what they need out of it.
struct Controllers {
    ARCamObject* ar = nullptr;
    UIManager* ui = nullptr;
    SetUIManager* panels = nullptr;
    GyroAndAcc* gyro = nullptr;
    FeatureCamera* modes = nullptr;
    SetCameraVR* layout = nullptr;
    Ref<SceneObject> arUi; // the AR screen's UI, hidden while the viewer is open
};

// The record panel: the shutter (tap: photo, hold: video), the photo/video mode switch above
// it and the hint below; the recording timer and the saved notice at the top of the screen.
void buildRecordPanel(SceneObject& ui, Controllers& c) {
    auto& capture = c.panels->sceneObject().add<RecordUI>(); // runs while the panel is hidden too
    auto& record = look::place(ui, ar::Record, Bottom, {0, 190}, {1080, 300}, false);
    auto& shutter = look::place(record.sceneObject(), "RecordButton", Centre, {0, 0}, {190, 190});
    round(look::panel(shutter, colour::foam), false);
    // The dot lies over the shutter; being no hit target, it leaves the press to the shutter's own
    // image.
    round(look::panel(look::place(shutter.sceneObject(), "Dot", Centre, {0, 0}, {150, 150}),
                      colour::coral),
          false)
        .setHitTarget(false);
    shutter.sceneObject().add<RecordButton>().recordUI = &capture;

    // Both hints share one place, and only the photo hint starts visible, matching the initial
    // photo mode.
    auto& photoHint = look::place(record.sceneObject(), "Hint", Centre, {0, -125}, {900, 50});
    look::label(photoHint, "Tap for a photo, hold for a video", 34, colour::foam);
    auto& videoHint =
        look::place(record.sceneObject(), "VideoHint", Centre, {0, -125}, {900, 50}, false);
    look::label(videoHint, "Hold to record, let go to stop", 34, colour::foam);

    // The mode switch: two captions over a bar whose handle underlines the chosen one.
    auto& mode = look::place(record.sceneObject(), "CaptureMode", Centre, {0, 160}, {440, 76});
    round(look::panel(mode, Glass)).setHitTarget(false);
    // The captions come before the drag area, which then lies on top of them and gets the finger.
    auto& captions = look::fill(mode.sceneObject(), "Labels");
    // Anchors at 0.25 and 0.75 centre each caption in its half of the switch. Photo starts at full
    // alpha as the chosen mode, video at half.
    look::label(look::place(captions.sceneObject(), "PhotoLabel", {0.25f, 0.5f}, {0, 4}, {200, 60}),
                "PHOTO", 36, colour::foam)
        .setHitTarget(false);
    look::label(look::place(captions.sceneObject(), "VideoLabel", {0.75f, 0.5f}, {0, 4}, {200, 60}),
                "VIDEO", 36, {1, 1, 1, 0.5f})
        .setHitTarget(false);
    auto& barArea = look::fill(mode.sceneObject(), "Slider");
    look::panel(barArea, {0, 0, 0, 0}); // what the finger drags
    auto& sliding = look::place(barArea.sceneObject(), "Sliding", Bottom, {0, 10}, {360, 6});
    look::panel(sliding, colour::track).setHitTarget(false);
    auto& handle = look::fill(sliding.sceneObject(), "Handle");
    look::panel(handle, colour::sand).setHitTarget(false);
    // The scrollbar sits on the whole 440 by 76 area rather than on the track, which is only 6
    // units high and hard to drag. A size of 0.5 gives the handle 180 of the track's 360 units.
    auto& bar = barArea.sceneObject().add<engine::Scrollbar>();
    bar.setHandleRect(&handle);
    bar.setSize(0.5f);
    auto& slider = mode.sceneObject().add<SliderHandlerCapture>();
    slider.nextButton = &photoHint.sceneObject(); // shown in photo mode
    slider.prevButton = &videoHint.sceneObject(); // shown in video mode

    // While recording: a red dot and the running time, between the top bar's buttons.
    auto& recording = look::place(ui, "RecordingIndicator", Top, {0, -110}, {300, 100}, false);
    round(look::panel(recording, Glass)).setHitTarget(false);
    // Anchored to the pill's left edge, the dot spans 40 to 76 units. The timer, centred at 150 +
    // 22 and 180 wide, starts at 82 and so clears it.
    round(look::panel(look::place(recording.sceneObject(), "Dot", {0, 0.5f}, {58, 0}, {36, 36}),
                      colour::coral),
          false)
        .setHitTarget(false);
    auto& timer = look::label(
        look::place(recording.sceneObject(), "TextTimer", {0.5f, 0.5f}, {22, 0}, {180, 80}), "", 52,
        colour::foam);
    timer.setHitTarget(false);

    // The saved notice, for 3 seconds.
    auto& notice = look::place(ui, "NotifPanel", Top, {0, -270}, {640, 110}, false);
    round(look::panel(notice, colour::foam)).setHitTarget(false);
    auto& noticeText =
        look::label(look::fill(notice.sceneObject(), "Label"), "", 44, colour::deepSea);
    noticeText.setHitTarget(false);

    capture.notifPanel = &notice.sceneObject();
    capture._ButtonChild = &recording.sceneObject();
    capture.playButtonLabel = &noticeText;
    capture.TextTimer = &timer;
    // Only the panel goes to SetUIManager. The recording indicator and the notice are its
    // siblings, so they can show while the panel is hidden.
    c.panels->PanelRecord = &record.sceneObject();
}

// Later siblings draw on top, so the order here matters: the dialogs come last and cover the
// buttons, the scan pointer and the record panel when open.
void buildOverlays(SceneObject& ui, Controllers& c) {
    auto& m = *c.ui;
    // Top bar: settings and help.
    auto& settings =
        look::button(ui, "ButtonSetting", "Settings", {0, 1}, {190, -110}, {320, 110}, Glass);
    auto& help = look::button(ui, "ButtonHelp", "Help", {1, 1}, {-170, -110}, {280, 110}, Glass);
    settings.onClick.add(&m, &UIManager::ActivatedSetting);
    help.onClick.add(&m, &UIManager::ActivatedHelp);
    m.ButtonSetting = &settings;
    m.ButtonHelp = &help;

    // The scan pointer: the four corners of a frame to aim with, and the marker hint that starts
    // over when shown; the hint is the pointer's child, so a found page hides both.
    auto& pointer = look::place(ui, ar::Pointer, Centre, {0, 80}, {760, 760}, false);
    for (vec2 corner : {vec2{0, 0}, vec2{1, 0}, vec2{0, 1}, vec2{1, 1}}) {
        // Points from the corner towards the middle: corner (1, 0) gives (-1, 1), so its 120 by 14
        // bar moves by (-60, 7). Half a bar's size brings its outer edges flush with the frame.
        const vec2 inward{corner.x ? -1.0f : 1.0f, corner.y ? -1.0f : 1.0f};
        for (bool across : {true, false}) {
            const vec2 size = across ? vec2{120, 14} : vec2{14, 120};
            auto& bar = look::place(pointer.sceneObject(), across ? "Across" : "Down", corner,
                                    inward * (size / 2.0f), size);
            look::panel(bar, {1, 1, 1, 0.9f}).setHitTarget(false);
        }
    }
    m.GamePointer = &pointer.sceneObject();
    // Centred 440 below the middle of a frame that reaches 380 down, so the hint hangs under the
    // frame although it is its child.
    auto& hint =
        look::place(pointer.sceneObject(), "IsMarkerObject", Centre, {0, -440}, {900, 90}, false);
    look::panel(hint, Glass).setHitTarget(false);
    look::label(hint, "Point the camera at a printed page", 42, colour::foam);
    m.IsMarkerObject = &hint.sceneObject();

    // The feature buttons of the scanned product.
    auto& features = look::place(ui, ar::Features, Bottom, {0, 470}, {1000, 150}, false);
    // Centres at 170, 500 and 830 of the 1000 wide row leave 20 units between the 310 wide
    // buttons.
    auto& zone = look::button(features.sceneObject(), "OceanZone", "Ocean zones", {0.17f, 0.5f},
                              {0, 0}, {310, 130}, colour::teal);
    auto& lib = look::button(features.sceneObject(), "MarineLib", "Marine library", {0.5f, 0.5f},
                             {0, 0}, {310, 130}, colour::teal);
    auto& vr = look::button(features.sceneObject(), "VRMode", "360° view", {0.83f, 0.5f}, {0, 0},
                            {310, 130}, colour::teal);
    zone.onClick.add(&m, &UIManager::ActivatedZoneMarine);
    lib.onClick.add(&m, &UIManager::ActivatedLibMarine);
    // Entering shows the viewer rig (the camera's grandparent) first.
    // Entering shows the viewer rig (the camera's grandparent) in place of the AR screen.
    vr.onClick.add([gyro = Ref<GyroAndAcc>(c.gyro), arUi = Ref<SceneObject>(&ui)] {
        // The lambda holds Refs of its own, as c is gone by the time of a click. Without a gyro
        // controller it stops here, so the AR screen is not hidden with no viewer to replace it.
        if (!gyro) return;
        // The chain is GvrCamera, Holder, rig. The rig was built inactive and must be on before
        // GoToVRMode, so that the mode changes on active objects.
        if (auto* parent = gyro->sceneObject().parent())
            if (auto* rig = parent->parent()) rig->setActive(true);
        if (arUi) arUi->setActive(false);
        gyro->GoToVRMode(true);
    });
    m.SP_Features = &features.sceneObject();
    m.OceanZone = &zone.sceneObject();
    m.MarineLib = &lib.sceneObject();
    m.VRMode = &vr.sceneObject();

    buildRecordPanel(ui, c);

    // Settings, with the sound switch, and help.
    auto& settingsCard = dialog(ui, ar::Settings, "Settings", {900, 700});
    auto& soundRow = look::place(settingsCard, "Sound", Centre, {0, 40}, {760, 130});
    look::label(look::place(soundRow.sceneObject(), "Label", {0, 0.5f}, {200, 0}, {400, 100}),
                "Sound", 48, colour::deepSea, engine::TextAlign::MiddleLeft);
    // Two faces fill the same switch, and only the On face starts visible.
    auto& sw = look::place(soundRow.sceneObject(), "SoundSwitch", {1, 0.5f}, {-110, 0}, {200, 96});
    auto& on = look::fill(sw.sceneObject(), "slideOn");
    look::panel(on, colour::teal);
    look::label(on, "On", 40, colour::foam);
    auto& off = look::fill(sw.sceneObject(), "slideOff", vec4(0), false);
    look::panel(off, colour::mist);
    look::label(off, "Off", 40, colour::deepSea);
    auto& mute = sw.sceneObject().add<MuteAllSound>();
    mute.slideOn = &on.sceneObject();
    mute.slideOff = &off.sceneObject();
    // The button sits on the faces' parent, so one handler serves whichever face is showing.
    sw.sceneObject().add<engine::Button>().onClick.add(&mute, &MuteAllSound::Sound);
    closeButton(settingsCard, 110).onClick.add(c.panels, &SetUIManager::CloseAll);
    // The card's parent is the shade, so hiding this panel also removes the dimming.
    c.panels->PanelSetting = settingsCard.parent();

    auto& helpCard = dialog(ui, ar::Help, "How it works", {900, 900});
    look::label(look::place(helpCard, "Text", Centre, {0, 40}, {780, 520}),
                "Lay a printed page flat in good light and point the camera at it. "
                "Its ocean comes to life on the page. Use the buttons below it to explore.",
                42, colour::sea, engine::TextAlign::UpperLeft);
    closeButton(helpCard, 110).onClick.add(c.panels, &SetUIManager::CloseAll);
    c.panels->PanelHelp = helpCard.parent();
}

// Both browsers fill the screen, start hidden and lie over the overlays because they are created
// later. Their roots go to UIManager, while their close buttons call SetUIManager.
void buildBrowsers(SceneObject& ui, Controllers& c) {
    auto& m = *c.ui;
    // Ocean-zone browser: a tall scrolled list of the zones with a changing title.
    auto& ocean = look::fill(ui, "Panel_OceanZone", vec4(0), false);
    look::panel(ocean, colour::deepSea);
    auto& title = look::place(ocean.sceneObject(), "TitleZone", Top, {0, -150}, {900, 140});
    auto& titleImage = look::panel(title, colour::sea);
    look::label(look::fill(title.sceneObject(), "Caption"), "Ocean zones", 60, colour::foam);
    // Insets are left, bottom, right, top. The 260 at the top clears the title, which ends 220
    // down; the 220 at the bottom clears the close button, which ends 160 up.
    auto& viewport = look::fill(ocean.sceneObject(), "Viewport", vec4(60, 220, 60, 260));
    look::panel(viewport, {1, 1, 1, 0.04f});
    // Clips the rows to the viewport; without it the 2600 high content would run over the title
    // and the close button.
    viewport.sceneObject().add<engine::RectMask>();
    auto& content = look::place(viewport.sceneObject(), "Content", Top, {0, 0}, {900, 2600});
    const char* zones[] = {"Sunlight zone", "Twilight zone", "Midnight zone", "Abyss"};
    for (int i = 0; i < 4; ++i) {
        // Rows are 600 high and 640 apart, which leaves gaps of 40. The last is centred at -2250
        // and ends at -2550, inside the content's height of 2600; another row needs a taller
        // content.
        auto& row = look::place(content.sceneObject(), zones[i], Top, {0, -330.0f - 640.0f * i},
                                {860, 600});
        look::panel(row, mix(colour::sea, colour::deepSea, i / 3.0f));
        look::label(row, zones[i], 56, colour::foam);
    }
    auto& scroll = viewport.sceneObject().add<engine::ScrollView>();
    scroll.setContent(&content);
    scroll.setHorizontal(false);
    scroll.setEnds(engine::ScrollEnds::Elastic);
    scroll.setInertia(true);
    // The scrollbar hangs on the panel, not in the viewport, so the mask does not cut it off in
    // the margin at the right.
    auto& barRect =
        look::place(ocean.sceneObject(), "Scrollbar", {1, 0.5f}, {-30, -20}, {16, 1400});
    look::panel(barRect, colour::track);
    auto& handle = look::fill(look::fill(barRect.sceneObject(), "Sliding").sceneObject(), "Handle");
    look::panel(handle, colour::mist);
    auto& bar = barRect.sceneObject().add<engine::Scrollbar>();
    bar.setHandleRect(&handle);
    bar.setDirection(engine::ScrollbarDirection::BottomToTop);
    scroll.setVerticalScrollbar(&bar);
    auto& zone = ocean.sceneObject().add<ScrollValue_OceanZone>();
    zone.scrollRect = &scroll;
    zone.titleZone = &titleImage;
    closeButton(ocean.sceneObject(), 100).onClick.add(c.panels, &SetUIManager::CloseAll);
    m.Panel_OceanZone = &ocean.sceneObject();

    // Marine library: a paged carousel of creatures.
    auto& marine = look::fill(ui, "Panel_MarineZone", vec4(0), false);
    look::panel(marine, colour::deepSea);
    auto& library = marine.sceneObject().add<marineLibrary>();
    auto& pages = look::fill(marine.sceneObject(), "Library", vec4(0, 200, 0, 200));
    library.libObject = &pages.sceneObject();
    // The mask cuts the pages to this window, so a page moved sideways disappears at its edge
    // instead of crossing the panel.
    auto& window = look::place(pages.sceneObject(), "Window", Centre, {0, 60}, {860, 1100});
    window.sceneObject().add<engine::RectMask>();
    auto& carousel = pages.sceneObject().add<CarouselView>();
    carousel.view_window = &window;
    // Two pages: the next button leads to the second, whose done button closes the library.
    const char* creatures[][2] = {{"Reef fish", "Bright schools that live among the coral."},
                                  {"Sea turtle", "Slow swimmers that travel whole oceans."}};
    // Both pages get the same place and the window's full size; nothing here spreads them out.
    // images and dots grow together, so page i belongs to dot i. The bound of 2 must follow the
    // creatures table.
    for (int i = 0; i < 2; ++i) {
        auto& page =
            look::place(window.sceneObject(), creatures[i][0], Centre, {0, 0}, {860, 1100});
        look::panel(page, colour::sea);
        look::label(look::place(page.sceneObject(), "Name", Top, {0, -120}, {760, 100}),
                    creatures[i][0], 64, colour::foam);
        look::label(look::place(page.sceneObject(), "About", Centre, {0, -40}, {760, 400}),
                    creatures[i][1], 44, colour::mist);
        carousel.images.push_back(&page);
        auto& dot = look::place(pages.sceneObject(), "Dot" + std::to_string(i), Bottom,
                                {-30.0f + 60 * i, 60}, {28, 28});
        look::panel(dot, colour::mist);
        carousel.dots.push_back(&dot.sceneObject());
    }
    // Needs the loop above to have filled dots. It starts as a child of the first dot and, at 36
    // against 28, covers it fully.
    auto& inDot = look::place(*carousel.dots[0], "InDot", Centre, {0, 0}, {36, 36});
    look::panel(inDot, colour::sand);
    carousel.inDot = &inDot.sceneObject();
    auto& next = look::button(pages.sceneObject(), "NextButton", "Next", {1, 0}, {-190, 60},
                              {280, 110}, colour::teal);
    next.onClick.add(&carousel, &CarouselView::NextIndex);
    carousel.nextButton = &next.sceneObject();
    auto& close = look::button(pages.sceneObject(), "DoneButton", "Done", {1, 0}, {-190, 60},
                               {280, 110}, colour::coral);
    // Done lies exactly over Next, so only one of the two should be active; on the first page that
    // is Next.
    close.sceneObject().setActive(false);
    close.onClick.add(c.panels, &SetUIManager::CloseAll);
    carousel.closeButton = &close.sceneObject();
    // Belongs to the panel rather than to the pages and sits at the lower left, clear of Next and
    // Done, so the library can be left from either page.
    look::button(marine.sceneObject(), "CloseButton", "Close", {0, 0}, {190, 100}, {280, 110},
                 colour::coral)
        .onClick.add(c.panels, &SetUIManager::CloseAll);
    m.Panel_MarineZone = &marine.sceneObject();
}

void buildDescriptionAndCover(SceneObject& ui, Controllers& c) {
    // The description of a tapped 3D object.
    auto& descScreen = look::place(ui, "PanelDesc", Bottom, {0, 760}, {960, 380}, false);
    look::panel(descScreen, colour::foam);
    // The component goes on ui rather than on the panel, since the panel starts inactive and could
    // not run code to open itself.
    auto& desc = ui.add<PanelDescUI>();
    desc.PanelUI = &descScreen.sceneObject();
    desc.textDes =
        &look::label(look::place(descScreen.sceneObject(), "Text", Centre, {0, 40}, {860, 220}), "",
                     42, colour::sea, engine::TextAlign::UpperLeft);
    look::button(descScreen.sceneObject(), "Close", "Close", Bottom, {0, 70}, {300, 100},
                 colour::coral)
        .onClick.add([panel = Ref<SceneObject>(&descScreen.sceneObject())] {
            if (panel) panel->setActive(false);
        });

    // The cover, with the loading picture of the last found marker.
    auto& cover = look::fill(ui, ar::Cover);
    look::panel(cover, colour::deepSea);
    look::label(look::place(cover.sceneObject(), "Title", Centre, {0, 200}, {900, 120}),
                "Preparing your ocean", 64, colour::foam);
    // Kept inactive until the pictures are all listed, so LoaderTheme does not become active with
    // a half-filled list.
    auto& pictures =
        look::place(cover.sceneObject(), "LoaderPictures", Centre, {0, -160}, {560, 420}, false);
    auto& theme = pictures.sceneObject().add<LoaderTheme>();
    const std::pair<const char*, engine::Color> themes[] = {
        {"varnelar_tidegrid", colour::teal},
        {"varnelar_sampletidegrid", colour::sand},
        {"", colour::sea}, // the default picture
    };
    for (auto& [marker, tint] : themes) {
        auto& picture =
            look::fill(pictures.sceneObject(), *marker ? marker : "Default", vec4(0), false);
        look::panel(picture, tint);
        look::label(picture, *marker ? "Your ocean puzzle" : "Ocean content", 48, colour::foam);
        theme.MythemeLoader.push_back({marker, &picture.sceneObject()});
    }
    pictures.sceneObject().setActive(true);
    c.ui->BlankScreen = &cover.sceneObject();
}

// The 360° viewer, inactive until its button enters it.
void buildViewer(engine::Scene& scene, Controllers& c) {
    auto& rig = scene.createObject(ar::ViewerRig);
    // Switched off before anything is added, so the cameras and controllers below do not become
    // active while half wired.
    rig.setActive(false);
    // Holder makes the rig the grandparent of GvrCamera. The 360° button climbs exactly two
    // parents to find the rig, so this level must stay.
    auto& holder = SceneObject::create("Holder", rig.transform());
    // The device-turned view: one camera, or two eye cameras side by side for a headset.
    auto& gvr = SceneObject::create("GvrCamera", holder.transform());
    c.gyro = &gvr.add<GyroAndAcc>();
    auto& mono = SceneObject::create("MonoCamera", gvr.transform());
    mono.add<engine::Camera>().setDepth(1);
    auto& eyes = SceneObject::create("EyeCameras", gvr.transform());
    for (int eye = 0; eye < 2; ++eye) {
        auto& o = SceneObject::create(eye ? "RightEye" : "LeftEye", eyes.transform());
        // The eyes stand 0.064 apart. The left one draws x from 0 to 0.5 of the screen, the right
        // one from 0.5 to 1.
        o.transform().setLocalPosition({eye ? 0.032f : -0.032f, 0, 0});
        auto& cam = o.add<engine::Camera>();
        cam.setRect({eye * 0.5f, 0, 0.5f, 1});
        cam.setDepth(2);
        cam.setFieldOfView(90);
    }
    auto& panoParent = SceneObject::create("PanoParent", rig.transform());
    auto& pano = SceneObject::create("PanoCamera", panoParent.transform());
    pano.add<engine::Camera>().setDepth(1);
    auto& control = pano.add<CameraControl>();

    // The sphere: made from its template under the pivot that stations turn.
    auto& pivot = SceneObject::create("StationPivot", rig.transform());
    auto& mount = SceneObject::create("Mount", pivot.transform());
    auto& owner = SceneObject::create("SphereOwner", mount.transform());
    auto& spheres = owner.add<CreateAndAddObject>();
    // The template sits directly under the rig, outside the pivot, so turning a station leaves it
    // alone. It is set up fully, then switched off and handed over as the model for the sphere.
    auto& sphereTemplate = SceneObject::create("PanoramaSphere", rig.transform());
    sphereTemplate.transform().setLocalScale(engine::vec3(50));
    auto& sphereView = sphereTemplate.add<engine::MeshView>();
    sphereView.setMesh(engine::Mesh::sphere(64, 32, true));
    int stationCount = 0;
    const look::StationLook* stationLooks = look::sampleStations(stationCount);
    auto& stations = rig.add<GetNameStation>();
    stations.sphere = &pivot;
    for (int i = 0; i < stationCount; ++i) {
        auto material = engine::Material::create(stationLooks[i].name);
        material->setMainTexture(look::underwaterPanorama(stationLooks[i]));
        // Materials and rotations are pushed in pairs and must keep the same index: station 2 has
        // the third material and a turn of 180 degrees about y.
        stations.materials.push_back(material);
        stations.stationSphereRotation.push_back({0, 90.0f * i, 0});
    }
    // Reads the first material unchecked, so there must be at least one station.
    sphereView.setCommonMaterial(stations.materials[0]);
    sphereTemplate.setActive(false);
    spheres.dummy = &sphereTemplate;

    auto& modes = rig.add<FeatureCamera>();
    modes._CameraControl = &control;
    modes._Camera = &pano;
    modes._Gvr = &gvr;
    auto& layout = rig.add<SetCameraVR>();
    layout.CameraVR = &mono;
    layout.CameraGroup = &eyes;
    // Set before the mode buttons are made, since their lambdas copy both from c.
    c.modes = &modes;
    c.layout = &layout;

    auto& ui = look::uiRoot(SceneObject::create("ViewerUi", rig.transform()), 20);
    auto& panel = look::place(ui, "PanelUI", Bottom, {0, 120}, {1040, 170});
    look::panel(panel, Glass);
    modes.PanelUI = &panel.sceneObject();
    // One table row per mode. The member pointer says which field of FeatureCamera receives the
    // button, so the loop needs no separate case for each mode.
    struct ModeButton {
        const char* name;
        const char* caption;
        float x;
        Ref<SceneObject> FeatureCamera::*field;
    };
    for (const ModeButton& b :
         {ModeButton{FeatureCamera::Panoramic, "Drag", 0.2f, &FeatureCamera::PanoBtn},
          ModeButton{FeatureCamera::GyroMode, "Gyro", 0.5f, &FeatureCamera::GyroBtn},
          ModeButton{FeatureCamera::VRMode, "Headset", 0.8f, &FeatureCamera::VRBtn}}) {
        auto& button = look::button(panel.sceneObject(), std::string(b.name) + " Button", b.caption,
                                    {b.x, 0.5f}, {0, 0}, {300, 130}, colour::teal);
        auto* image = button.sceneObject().get<engine::Image>();
        modes._TextureClass.push_back({b.name, {{nullptr}, {nullptr}}, image});
        // A std::string copy lets the lambda compare by content and keep its own text after the
        // table is gone.
        const std::string name = b.name;
        button.onClick.add(
            [modes = Ref<FeatureCamera>(c.modes), layout = Ref<SetCameraVR>(c.layout), name] {
                if (modes) modes->ChangeViewOptions(name);
                // True only for Headset. Drag and Gyro pass false, so each click sets the layout
                // again instead of leaving an earlier choice in place.
                if (layout) layout->ActiveCameraVR(name == FeatureCamera::VRMode);
            });
        modes.*b.field = &button.sceneObject();
    }
    // Shares its place with the drag hint below; both start hidden, so at most one should be shown
    // at a time.
    auto& gyroHint = look::place(ui, "GyroUI", Top, {0, -250}, {900, 90}, false);
    look::label(gyroHint, "Turn your phone to look around", 42, colour::foam);
    modes.GyroUI = &gyroHint.sceneObject();
    auto& panoHint = look::place(ui, "PanoUI", Top, {0, -250}, {900, 90}, false);
    look::label(panoHint, "Drag to look around", 42, colour::foam);
    modes.PanoUI = &panoHint.sceneObject();
    auto& back = look::button(ui, "BackButton", "Back", {0, 1}, {170, -110}, {280, 110}, Glass);
    // The reverse of the 360° button: the viewer is left first, then the AR interface returns.
    // c.arUi must be set before buildViewer runs, or the copy taken here is empty and the AR
    // interface stays hidden.
    back.onClick.add([gyro = Ref<GyroAndAcc>(c.gyro), arUi = c.arUi] {
        if (gyro) gyro->GoToVRMode(false);
        if (arUi) arUi->setActive(true);
    });
}

} // namespace

// Works as the first scene or after others: what outlives a scene is made only if it is missing,
// while the rest is created anew.
void buildArScene(engine::Scene& scene) {
    // Entered from the start-up chain the app's router is kept across scenes; started on its
    // own (a scripted run, a screenshot) the scene brings one.
    if (!engine::PointerRouter::current())
        scene.createObject("PointerRouter").add<engine::PointerRouter>();
    auto& camObject = scene.createObject(ar::Camera);
    camObject.setTag(engine::Camera::MainCameraTag);
    auto& camera = camObject.add<engine::Camera>();
    camera.setBackgroundColor(colour::deepSea);
    camera.setBackgroundTexture(waitingPicture());
    // The tracker lives on the AR camera: switched off with it, as the viewer does. Target
    // objects sit at the root, so camera space is their parent space.
    auto& tracker = camObject.add<engine::tracking::ImageTracker>();
    // Refers to the tracker and the camera on this object, so both are added before it.
    auto& picture = camObject.add<ARCameraPicture>();
    picture.tracker = &tracker;
    picture.camera = &camera;
    camera.setNearPlane(0.05f);
    // The content pool, kept across scenes: made by the first entry of a run.
    if (!PublicManager::publicManager) scene.createObject("PublicManager").add<PublicManager>();
    // Started on its own, the scene resolves the storage root itself.
    if (!MainPath::_CurrentPath) scene.createObject("MainPath").add<MainPath>();

    auto& screen = scene.createObject("ARScreen");
    Controllers c;
    c.ar = &screen.add<ARCamObject>();
    c.ui = &screen.add<UIManager>();
    c.panels = &screen.add<SetUIManager>();
    c.ar->_Camera = &camObject;
    c.ui->CameraAR = &camObject;
    screen.add<UIControll>();
    screen.add<AssetsDataMarker>();
    screen.add<MarqenMarkerLoader>()._filter = &tracker;
    screen.add<PlayFeaturesAudio>()._ForThemeSong = ReefTheme;
    addSoundPlayer(scene);
    auto& data = screen.add<VirtualDataManager>();
    data.DataAsset = std::make_shared<SpawnManagerDataAsset>();

    auto& ui = look::uiRoot(scene.createObject("ArUi"), 10);
    // Must come before buildViewer, whose back button copies arUi. buildViewer in turn comes
    // before buildOverlays, whose 360° button copies the gyro controller made there.
    c.arUi = &ui;
    buildViewer(scene, c);
    buildOverlays(ui, c);
    buildBrowsers(ui, c);
    // Comes last, so that the description and the cover lie on top of the overlays and browsers.
    buildDescriptionAndCover(ui, c);
}

} // namespace varnelar::scenes
