// The record panel: the shutter (tap: photo, hold: video), the photo/video mode switch above
// it and the hint below; the recording timer and the saved notice at the top of the screen.
#include "scenes/ar/ArParts.h"

#include "app/capture/RecordButton.h"
#include "app/capture/RecordUI.h"
#include "app/capture/SliderHandlerCapture.h"
#include "app/ui/SetUIManager.h"
#include "engine/ui/Scrollbar.h"

namespace varnelar::scenes::ar_parts {

using engine::SceneObject;
namespace colour = look::palette;
namespace at = layout::record;

void buildRecordPanel(SceneObject& ui, Controllers& c) {
    auto& capture = c.panels->sceneObject().add<RecordUI>(); // runs while the panel is hidden too
    auto& record = place(ui, scenes::ar::Record, at::panel, false);
    auto& shutter = place(record.sceneObject(), "RecordButton", at::shutter);
    round(look::panel(shutter, colour::foam), false);
    round(look::panel(
              look::place(shutter.sceneObject(), "Dot", layout::Centre, {0, 0}, at::shutterDot),
              colour::coral),
          false)
        .setHitTarget(false);
    shutter.sceneObject().add<RecordButton>().recordUI = &capture;

    auto& photoHint = place(record.sceneObject(), "Hint", at::hint);
    look::label(photoHint, "Tap for a photo, hold for a video", 34, colour::foam);
    auto& videoHint = place(record.sceneObject(), "VideoHint", at::hint, false);
    look::label(videoHint, "Hold to record, let go to stop", 34, colour::foam);

    // The mode switch: two captions over a bar whose handle underlines the chosen one.
    auto& mode = place(record.sceneObject(), "CaptureMode", at::mode);
    round(look::panel(mode, Glass)).setHitTarget(false);
    auto& captions = look::fill(mode.sceneObject(), "Labels");
    look::label(place(captions.sceneObject(), "PhotoLabel", at::photoCaption), "PHOTO", 36,
                colour::foam)
        .setHitTarget(false);
    look::label(place(captions.sceneObject(), "VideoLabel", at::videoCaption), "VIDEO", 36,
                {1, 1, 1, 0.5f})
        .setHitTarget(false);
    auto& barArea = look::fill(mode.sceneObject(), "Slider");
    look::panel(barArea, {0, 0, 0, 0}); // what the finger drags
    auto& sliding = place(barArea.sceneObject(), "Sliding", at::modeBar);
    look::panel(sliding, colour::track).setHitTarget(false);
    auto& handle = look::fill(sliding.sceneObject(), "Handle");
    look::panel(handle, colour::sand).setHitTarget(false);
    auto& bar = barArea.sceneObject().add<engine::Scrollbar>();
    bar.setHandleRect(&handle);
    bar.setSize(0.5f);
    auto& slider = mode.sceneObject().add<SliderHandlerCapture>();
    slider.nextButton = &photoHint.sceneObject(); // shown in photo mode
    slider.prevButton = &videoHint.sceneObject(); // shown in video mode

    // While recording: a red dot and the running time, between the top bar's buttons.
    auto& recording = place(ui, "RecordingIndicator", at::recording, false);
    round(look::panel(recording, Glass)).setHitTarget(false);
    round(look::panel(place(recording.sceneObject(), "Dot", at::recordingDot), colour::coral),
          false)
        .setHitTarget(false);
    auto& timer =
        look::label(place(recording.sceneObject(), "TextTimer", at::timer), "", 52, colour::foam);
    timer.setHitTarget(false);

    // The saved notice, for 3 seconds.
    auto& notice = place(ui, "NotifPanel", at::savedNotice, false);
    round(look::panel(notice, colour::foam)).setHitTarget(false);
    auto& noticeText =
        look::label(look::fill(notice.sceneObject(), "Label"), "", 44, colour::deepSea);
    noticeText.setHitTarget(false);

    capture.notifPanel = &notice.sceneObject();
    capture._ButtonChild = &recording.sceneObject();
    capture.playButtonLabel = &noticeText;
    capture.TextTimer = &timer;
    c.panels->PanelRecord = &record.sceneObject();
}

} // namespace varnelar::scenes::ar_parts
