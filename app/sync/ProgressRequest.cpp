/*
 * While a batch runs, scales the current transfer's progress by the batch counters each frame and
 * writes it to the loading screen.
 */
#include "app/sync/ProgressRequest.h"

#include "app/ui/LoadSceneManager.h"

namespace varnelar {

void ProgressRequest::onFrame() {
    if (!isDownloadProgress || !webRequest) return;
    // An empty batch shows no progress rather than dividing by zero.
    progress = lenghtData > 0 ? webRequest->downloadProgress() * static_cast<float>(levelUp) /
                                    static_cast<float>(lenghtData)
                              : 0.0f;
    auto& manager = LoadSceneManager::loadSceneManager;
    if (!manager) return;
    if (auto* dumm = manager->DummImage()) dumm->setFillAmount(progress);
    // This fill moves only on finished files: the second of four gives 1.0 * 2 / 4 = 0.5.
    if (webRequest->isDone())
        if (auto* load = manager->loadImage()) load->setFillAmount(progress);
}

} // namespace varnelar
