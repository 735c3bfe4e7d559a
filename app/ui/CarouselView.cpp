/*
 * Moves a row of pages by one number, screenPosition, the offset of page 0; page i stands i
 * strides to its right. A drag changes that number directly, and once it is long enough
 * OnSwipeComplete picks the page and restarts lerpTimer, after which onFrame glides the strip
 * there. lerpPosition holds the target as a positive distance, so the strip heads for its
 * negative. Page changes also go through GetPosDots, which keeps the dots, buttons and extra
 * objects in step with current_index.
 */
#include "app/ui/CarouselView.h"

#include "engine/core/Operations.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/render/Screen.h"

#include <algorithm>
#include <cmath>

namespace varnelar {

namespace {
void show(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (object) object->setActive(active);
}
} // namespace

void CarouselView::onEnabled() {
    current_index = 0;
    image_width = view_window ? view_window->width() : 0;
    // Page 0 is not moved here. With a window 1080 wide and the gap of 30, page 2 goes to 2 * 1110
    // = 2220.
    for (int i = 1; i < pageCount(); ++i)
        if (images[i]) images[i]->setAnchorOffset({pageStride() * i, 0});
    screenPosition = 0;
    if (!objs.empty()) GetPosDots(0);
}

void CarouselView::onFrame() {
    lerpTimer += engine::Time::frameTime();
    if (lerpTimer < GlideSeconds) {
        // Each frame starts from where the last one ended, so the glide slows towards its target.
        // From 0 to -400, a timer of 0.1 gives t = 0.3 and -120; at 0.2, t = 0.6 covers more than
        // half of the remaining 280 and gives -288.
        const float t = std::clamp(3 * lerpTimer, 0.0f, 1.0f);
        lastScreenPosition = screenPosition =
            lastScreenPosition + t * (-lerpPosition - lastScreenPosition);
    }

    const engine::vec2 pointer = engine::Input::mousePosition();
    if (engine::Input::buttonPressed(0)) {
        canSwipe = true;
        mousePositionStartX = pointer.x;
    }
    // The bottom band belongs to the page's own controls.
    if (pointer.y < engine::Screen::height() / 3.5f && !objs.empty()) return;

    if (engine::Input::buttonHeld(0) && canSwipe) {
        mousePositionEndX = pointer.x;
        dragAmount = pointer.x - mousePositionStartX;
        screenPosition = dragAmount + lastScreenPosition;
    }
    // The page turns as soon as the drag passes the threshold, without waiting for the release.
    // Clearing canSwipe limits a press to one page, since only a new press sets it again.
    if (std::abs(dragAmount) > static_cast<float>(swipeThrustHold) && canSwipe) {
        canSwipe = false;
        lastScreenPosition = screenPosition;
        if (current_index < pageCount())
            OnSwipeComplete();
        else if (dragAmount < 0)
            lerpTimer = 0;
        else
            OnSwipeComplete();
    }
    placePages();
}

void CarouselView::placePages() {
    for (int i = 0; i < pageCount(); ++i)
        if (images[i]) images[i]->setAnchorOffset({screenPosition + pageStride() * i, 0});
}

// A drag to the right goes back a page, one to the left goes forward. At either end the target is
// the page already shown, so the strip springs back. With three pages and a stride of 1110, a drag
// of -40 on page 1 sets index 2 and a target of 2220.
void CarouselView::OnSwipeComplete() {
    lastScreenPosition = screenPosition;
    if (dragAmount > 0) {
        lerpTimer = 0;
        if (current_index != 0) {
            current_index -= 1;
            lerpPosition = pageStride() * current_index;
            GetPosDots(current_index);
        } else {
            lerpPosition = 0;
        }
    } else if (dragAmount < 0) {
        lerpTimer = 0;
        if (current_index + 1 == pageCount()) {
            lerpPosition = pageStride() * current_index;
        } else {
            current_index += 1;
            lerpPosition = pageStride() * current_index;
            GetPosDots(current_index);
        }
    }
    dragAmount = 0;
}

void CarouselView::GetPosDots(int i) {
    // A page without a dot leaves the marker on its previous one.
    if (inDot && i >= 0 && i < static_cast<int>(dots.size()) && dots[i]) {
        inDot->transform().setParent(&dots[i]->transform(), false);
        inDot->transform().setLocalPosition({0, 0, 0});
    }
    if (!objs.empty()) IsdObjs(i);
    show(nextButton, i != 1);
    show(closeButton, i == 1);
}

void CarouselView::IsdObjs(int k) {
    for (auto& o : objs)
        if (o) o->setActive(false);
    // An index without an object leaves them all hidden.
    if (k >= 0 && k < static_cast<int>(objs.size()) && objs[k]) objs[k]->setActive(true);
}

void CarouselView::GoToIndex(int value) {
    lerpTimer = 0;
    current_index = value;
    // Start and target are set to the same place, so the glide that lerpTimer restarts has no way
    // to go and the strip jumps. `value` is not checked here and must be a valid page.
    screenPosition = lastScreenPosition = -pageStride() * value;
    lerpPosition = pageStride() * value;
    placePages();
    GetPosDots(value);
}

void CarouselView::NextIndex() {
    // On the last of three pages this is min(3, 2) = 2; without pages the inner max keeps the
    // index at 0.
    GoToIndex(std::min(current_index + 1, std::max(pageCount() - 1, 0)));
}

void CarouselView::GoToIndexSmooth(int value) {
    // The positions are left alone, so the glide starts from where the strip stands now.
    lerpTimer = 0;
    current_index = value;
    lerpPosition = pageStride() * value;
    GetPosDots(value);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<CarouselView>("CarouselView")
                            .add("GoToIndex", &CarouselView::GoToIndex)
                            .add("NextIndex", &CarouselView::NextIndex)
                            .add("GoToIndexSmooth", &CarouselView::GoToIndexSmooth);
} // namespace

} // namespace varnelar
