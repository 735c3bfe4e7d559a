#pragma once
// Turns the download in flight and the batch counters into the two fills of the loading screen.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/net/WebRequest.h"

#include <cstdint>
#include <memory>

namespace varnelar {

class ProgressRequest : public engine::BehaviourComponent<ProgressRequest> {
public:
    static inline engine::Ref<ProgressRequest> progressRequest;

    std::shared_ptr<engine::WebRequest> webRequest; // set for every download, never cleared
    bool isDownloadProgress = false;
    std::int32_t lenghtData = 0; // files in the current batch
    std::int32_t levelUp = 0;    // files of the batch started so far
    float progress = 0;

protected:
    void onCreate() override { progressRequest = this; }
    void onFrame() override;

    ENGINE_FIELDS(webRequest, isDownloadProgress, lenghtData, levelUp, progress)
};

} // namespace varnelar
