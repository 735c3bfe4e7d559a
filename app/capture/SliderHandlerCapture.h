#pragma once
// The photo/video mode slider: snaps to the nearer end when a drag ends, eases towards its
// target while no finger is on the screen, and shows the buttons and label brightness of the
// mode. Child 0 holds the two mode labels (photo, video); child 1 is the scrollbar.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Scrollbar.h"

namespace varnelar {

class SliderHandlerCapture : public engine::BehaviourComponent<SliderHandlerCapture> {
public:
    static inline engine::Ref<SliderHandlerCapture> instance;

    engine::Ref<engine::Scrollbar> _scrollBar;
    float valueScroll = 0;
    engine::Ref<engine::SceneObject> startRecord;
    engine::Ref<engine::SceneObject> stopRecord;
    engine::Ref<engine::SceneObject> nextButton;
    engine::Ref<engine::SceneObject> prevButton;

    // 0 or less: photo mode; above 0: video mode.
    void ChangeCaptureMode(int x);
    void ChangeScrollValue(float value);
    // The end of a drag on the slider.
    void OnEndDrag();

protected:
    void beforeFirstFrame() override;
    void onFrame() override;

    ENGINE_FIELDS(_scrollBar, valueScroll, startRecord, stopRecord, nextButton, prevButton)
};

} // namespace varnelar
