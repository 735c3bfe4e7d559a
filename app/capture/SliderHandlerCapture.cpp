/*
 * Keeps a target, valueScroll, apart from the position shown by the scrollbar, and lets onFrame
 * move the second towards the first. beforeFirstFrame finds the scrollbar and links its drag end
 * to OnEndDrag, which picks the new target and switches the mode.
 */
#include "app/capture/SliderHandlerCapture.h"

#include "app/capture/SliderDragEnd.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/Text.h"

#include <algorithm>
#include <cmath>

namespace varnelar {

namespace {
// Gives null when there are too few children, so a missing bar or label is skipped.
engine::SceneObject* child(engine::SceneObject& o, int index) {
    auto& t = o.transform();
    return index < t.childCount() ? &t.child(index).sceneObject() : nullptr;
}
void setActive(engine::Ref<engine::SceneObject>& o, bool active) {
    if (o) o->setActive(active);
}
void setLabel(engine::SceneObject* labels, int index, float alpha) {
    engine::SceneObject* o = labels ? child(*labels, index) : nullptr;
    if (auto* text = o ? o->get<engine::Text>() : nullptr) text->setColor({1, 1, 1, alpha});
}
} // namespace

void SliderHandlerCapture::beforeFirstFrame() {
    instance = this;
    if (engine::SceneObject* bar = child(sceneObject(), 1)) {
        _scrollBar = bar->get<engine::Scrollbar>();
        // A forwarder that is already on the bar keeps its own link.
        if (!bar->get<SliderDragEnd>()) bar->add<SliderDragEnd>().slider = this;
    }
    if (_scrollBar) _scrollBar->setValue(0);
}

void SliderHandlerCapture::onFrame() {
    // Easing pauses during a touch, or it would pull the bar against the finger.
    if (!_scrollBar || engine::Input::touchCount() > 0) return;
    const float value = _scrollBar->value();
    // A 0.1 s frame gives t = 0.2, so a bar at 0.5 with target 1 moves to 0.6. The upper limit
    // stops frames longer than 0.5 s from overshooting.
    const float t = std::clamp(2 * engine::Time::frameTime(), 0.0f, 1.0f);
    const float next = value + (valueScroll - value) * t;
    if (next != value) _scrollBar->setValue(next);
}

void SliderHandlerCapture::OnEndDrag() {
    if (!_scrollBar) return;
    // Halves go to the even neighbour: 0.5 is photo mode.
    valueScroll = std::nearbyint(_scrollBar->value());
    ChangeCaptureMode(static_cast<int>(valueScroll));
}

void SliderHandlerCapture::ChangeScrollValue(float value) {
    ChangeCaptureMode(static_cast<int>(value)); // towards zero
    valueScroll = value;
}

void SliderHandlerCapture::ChangeCaptureMode(int x) {
    const bool video = x > 0;
    setActive(startRecord, video);
    // Video mode leaves stopRecord as it is; only photo mode hides it.
    if (!video) setActive(stopRecord, false);
    setActive(prevButton, video);
    setActive(nextButton, !video);
    engine::SceneObject* labels = child(sceneObject(), 0);
    setLabel(labels, 0, video ? 0.5f : 1.0f);
    setLabel(labels, 1, video ? 1.0f : 0.5f);
}

} // namespace varnelar
