/*
 * Waits one frame after the start, then hides the loading panel if one is set.
 */
#include "app/ar/VirtualDataManager.h"

namespace varnelar {

void VirtualDataManager::beforeFirstFrame() {
    startRoutine(hidePanel());
}

engine::Routine VirtualDataManager::hidePanel() {
    co_await engine::wait::nextFrame();
    if (LoadingPanel) LoadingPanel->setActive(false);
}

} // namespace varnelar
