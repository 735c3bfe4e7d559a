#pragma once
// A swipeable strip of pages with page dots, a next and a close button, and one extra object per
// page shown only with its page.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/UiRect.h"

#include <vector>

namespace varnelar {

class CarouselView : public engine::BehaviourComponent<CarouselView> {
public:
    static constexpr float GlideSeconds = 0.333f;

    std::vector<engine::Ref<engine::UiRect>> images; // the pages, left to right
    engine::Ref<engine::UiRect> view_window;
    engine::Ref<engine::SceneObject> nextButton;
    engine::Ref<engine::SceneObject> closeButton;
    std::vector<engine::Ref<engine::SceneObject>> dots;
    std::vector<engine::Ref<engine::SceneObject>> objs;
    engine::Ref<engine::SceneObject> inDot;
    bool canSwipe = false;
    float image_width = 0;
    float lerpTimer = 0;
    float lerpPosition = 0;
    float mousePositionStartX = 0;
    float mousePositionEndX = 0;
    float dragAmount = 0;
    float screenPosition = 0;
    float lastScreenPosition = 0;
    float image_gap = 30;
    int swipeThrustHold = 30;
    int current_index = 0;

    void GoToIndex(int value);
    // Stays on the last page: there is no page past it.
    void NextIndex();
    void GoToIndexSmooth(int value);

protected:
    void onEnabled() override;
    void onFrame() override;

private:
    void GetPosDots(int i);
    void IsdObjs(int k);
    void OnSwipeComplete();
    void placePages();
    float pageStride() const { return image_width + image_gap; }
    int pageCount() const { return static_cast<int>(images.size()); }

    ENGINE_FIELDS(images, view_window, nextButton, closeButton, dots, objs, inDot, canSwipe,
                  image_width, lerpTimer, lerpPosition, mousePositionStartX, mousePositionEndX,
                  dragAmount, screenPosition, lastScreenPosition, image_gap, swipeThrustHold,
                  current_index)
};

} // namespace varnelar
