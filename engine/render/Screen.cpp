/*
 * Keeps the screen facts in one function-local static that the getters read directly. A resize
 * goes to the running RenderSystem when there is one, otherwise straight to detail::setScreenSize,
 * the one function here that writes width and height. An orientation change is stored first and
 * may then swap the size through setResolution.
 */
#include "engine/render/Screen.h"

#include "engine/render/RenderSystem.h"
#include "engine/render/detail/Registry.h"

#include <optional>

namespace engine {
namespace {

struct ScreenState {
    int width = 1280;
    int height = 720;
    std::optional<ScreenOrientation> orientation; // unset: follows the size
    SleepTimeout sleep = SleepTimeout::SystemSetting;
    float dpi = 0;
};

ScreenState& state() {
    static ScreenState s;
    return s;
}

bool isPortrait(ScreenOrientation o) {
    return o == ScreenOrientation::Portrait || o == ScreenOrientation::PortraitUpsideDown;
}

} // namespace

namespace detail {
void setScreenSize(int width, int height) {
    state().width = width;
    state().height = height;
}
} // namespace detail

int Screen::width() {
    return state().width;
}
int Screen::height() {
    return state().height;
}

void Screen::setResolution(int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (auto* rs = RenderSystem::current())
        rs->resize(width, height);
    else
        detail::setScreenSize(width, height);
}

ScreenOrientation Screen::orientation() {
    auto& s = state();
    if (s.orientation) return *s.orientation;
    return s.height > s.width ? ScreenOrientation::Portrait : ScreenOrientation::LandscapeLeft;
}

void Screen::setOrientation(ScreenOrientation orientation) {
    auto& s = state();
    s.orientation = orientation;
    // AutoRotation is stored but never swaps the size; orientation() then returns AutoRotation
    // itself instead of deriving a value from the size.
    if (orientation == ScreenOrientation::AutoRotation) return;
    const bool portraitSize = s.height > s.width;
    // At 1280x720, Portrait differs from the landscape size and asks for 720x1280; a later
    // PortraitUpsideDown already matches. A square size is left out because swapping equal sides
    // changes nothing.
    if (isPortrait(orientation) != portraitSize && s.width != s.height)
        setResolution(s.height, s.width);
}

SleepTimeout Screen::sleepTimeout() {
    return state().sleep;
}

void Screen::setSleepTimeout(SleepTimeout timeout) {
    state().sleep = timeout;
    if (auto* rs = RenderSystem::current()) rs->setSleepTimeout(timeout);
}

float Screen::dpi() {
    return state().dpi;
}
void Screen::setDpi(float dpi) {
    state().dpi = dpi;
}

} // namespace engine
