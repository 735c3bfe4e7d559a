/*
 * Holds the positions and sizes of the AR and viewer screens as compile-time constants, grouped in
 * one namespace per panel. Builders pass a Spot on whole, or combine the loose numbers with a step
 * when they lay out a row or column. Many values depend on their neighbours, so moving one panel
 * can make it overlap the next.
 */
#pragma once
// Where everything of the AR screen and the viewer sits, in reference pixels of the 1080 × 1920
// portrait screen (see scenes/Look.h): one place to change the screen's layout.
#include "engine/core/Math.h"

namespace varnelar::scenes::layout {

using engine::vec2;

// A spot of a child in its parent: anchor (0..1 of the parent), offset from it, size.
struct Spot {
    // The numbers fit an offset that runs from the anchor point to the child's centre: the
    // settings button, 320 wide at x 190 from the left edge, starts at 190 - 160 = 30.
    vec2 anchor;
    vec2 offset;
    vec2 size;
};

inline constexpr vec2 Top{0.5f, 1}, Centre{0.5f, 0.5f}, Bottom{0.5f, 0};
inline constexpr vec2 TopLeft{0, 1}, TopRight{1, 1}, BottomLeft{0, 0}, BottomRight{1, 0};

namespace topBar {
inline constexpr Spot settings{TopLeft, {190, -110}, {320, 110}};
inline constexpr Spot help{TopRight, {-170, -110}, {280, 110}};
} // namespace topBar

namespace pointer {
inline constexpr Spot frame{Centre, {0, 80}, {760, 760}};
inline constexpr vec2 cornerBar{120, 14}; // one arm of a corner, lying; standing it is turned
inline constexpr Spot hint{Centre, {0, -440}, {900, 90}};
} // namespace pointer

namespace features {
inline constexpr Spot panel{Bottom, {0, 470}, {1000, 150}};
inline constexpr vec2 button{310, 130};
// Fractions of the panel's width: on 1000 pixels the centres fall at 170, 500 and 830, which
// leaves 20 between buttons 310 wide.
inline constexpr float zoneX = 0.17f, libraryX = 0.5f, viewerX = 0.83f;
} // namespace features

namespace record {
inline constexpr Spot panel{Bottom, {0, 190}, {1080, 300}};
inline constexpr Spot shutter{Centre, {0, 0}, {190, 190}};
inline constexpr vec2 shutterDot{150, 150};
inline constexpr Spot hint{Centre, {0, -125}, {900, 50}};
// This reaches above the record panel on purpose of its offset: its centre is at 190 + 160 = 350
// from the screen's bottom, so it ends at 388, just under the feature panel's lower edge at 395.
inline constexpr Spot mode{Centre, {0, 160}, {440, 76}};
inline constexpr Spot photoCaption{{0.25f, 0.5f}, {0, 4}, {200, 60}};
inline constexpr Spot videoCaption{{0.75f, 0.5f}, {0, 4}, {200, 60}};
inline constexpr Spot modeBar{Bottom, {0, 10}, {360, 6}};
inline constexpr Spot recording{Top, {0, -110}, {300, 100}};
inline constexpr Spot recordingDot{{0, 0.5f}, {58, 0}, {36, 36}};
inline constexpr Spot timer{Centre, {22, 0}, {180, 80}};
inline constexpr Spot savedNotice{Top, {0, -270}, {640, 110}};
} // namespace record

namespace dialog {
inline constexpr vec2 settingsCard{900, 700}, helpCard{900, 900};
inline constexpr float headingY = -90, headingHeight = 90, headingInset = 80;
inline constexpr float closeY = 110;
inline constexpr vec2 closeButton{420, 120};
inline constexpr Spot soundRow{Centre, {0, 40}, {760, 130}};
inline constexpr Spot soundLabel{{0, 0.5f}, {200, 0}, {400, 100}};
inline constexpr Spot soundSwitch{{1, 0.5f}, {-110, 0}, {200, 96}};
inline constexpr Spot helpText{Centre, {0, 40}, {780, 520}};
} // namespace dialog

namespace oceanZones {
inline constexpr Spot title{Top, {0, -150}, {900, 140}};
// Insets from the screen's edges, leaving 960 × 1440. The middle of that area lies 20 below the
// screen's middle, which is why the scrollbar has a y offset of -20.
inline constexpr float viewportLeft = 60, viewportBottom = 220, viewportRight = 60,
                       viewportTop = 260;
inline constexpr vec2 content{900, 2600};
// Rows 600 high at a step of 640 leave gaps of 40. Four rows have centres from -330 down to -2250,
// so the last ends at -2550, within the content height of 2600; a fifth needs a taller content.
inline constexpr float firstRowY = -330, rowStep = 640;
inline constexpr vec2 row{860, 600};
inline constexpr Spot rowPicture{{0, 0.5f}, {225, 0}, {410, 524}}; // 216 × 276 drawn
inline constexpr Spot rowTitle{{1, 0.5f}, {-215, 150}, {400, 90}};
inline constexpr Spot rowText{{1, 0.5f}, {-215, -60}, {400, 300}};
inline constexpr Spot scrollbar{{1, 0.5f}, {-30, -20}, {16, 1400}};
inline constexpr float closeY = 100;
} // namespace oceanZones

namespace marineLibrary {
inline constexpr float pagesBottom = 200, pagesTop = 200;
inline constexpr Spot window{Centre, {0, 60}, {860, 1100}};
inline constexpr Spot name{Top, {0, -120}, {760, 100}};
inline constexpr Spot picture{Top, {0, -470}, {700, 520}}; // 350 × 260 drawn
inline constexpr Spot about{Centre, {0, -360}, {760, 260}};
inline constexpr float dotsY = 60, dotStep = 60;
inline constexpr vec2 dot{28, 28}, currentDot{36, 36};
inline constexpr Spot next{BottomRight, {-190, 60}, {280, 110}};
inline constexpr Spot close{BottomLeft, {190, 100}, {280, 110}};
} // namespace marineLibrary

namespace description {
inline constexpr Spot panel{Bottom, {0, 760}, {960, 380}};
inline constexpr Spot text{Centre, {0, 40}, {860, 220}};
inline constexpr Spot close{Bottom, {0, 70}, {300, 100}};
} // namespace description

namespace cover {
inline constexpr Spot title{Centre, {0, 200}, {900, 120}};
inline constexpr Spot pictures{Centre, {0, -160}, {560, 420}};
} // namespace cover

namespace viewer {
inline constexpr float sphereRadius = 50;
inline constexpr float eyeSeparation = 0.064f;
inline constexpr float eyeFieldOfView = 90;
inline constexpr Spot modePanel{Bottom, {0, 120}, {1040, 170}};
inline constexpr vec2 modeButton{300, 130};
// On the 1040 wide panel the centres are 208, 520 and 832, so buttons 300 wide stand 12 apart.
inline constexpr float dragX = 0.2f, gyroX = 0.5f, headsetX = 0.8f;
inline constexpr Spot hint{Top, {0, -250}, {900, 90}};
inline constexpr Spot back{TopLeft, {170, -110}, {280, 110}};
inline constexpr Spot stations{TopRight, {-190, -110}, {320, 110}};
inline constexpr Spot loader{Centre, {0, 0}, {700, 140}};
} // namespace viewer

namespace stationPicker {
inline constexpr Spot title{Top, {0, -200}, {900, 120}};
// Centres run 420, 20, -380, and with buttons 360 high the gap is 40.
inline constexpr float firstY = 420, step = 400; // centres of the station buttons, from the middle
inline constexpr vec2 button{880, 360};
inline constexpr float pictureInset = 16, captionHeight = 90;
inline constexpr float closeY = 120;
} // namespace stationPicker

} // namespace varnelar::scenes::layout
