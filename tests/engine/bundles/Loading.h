#pragma once
// Frame stepping for bundle loads: the runtime steps (manual clock) until a request or template
// load is done. Decoding runs on a worker, so between frames the thread only yields.
#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleRequest.h"
#include "engine/core/Runtime.h"

#include <functional>
#include <thread>

namespace bundletest {

inline int stepUntil(engine::Runtime& runtime, const std::function<bool()>& done,
                     int maxFrames = 2'000'000) {
    int frames = 0;
    while (!done() && frames < maxFrames) {
        runtime.step();
        ++frames;
        if (!done()) std::this_thread::yield();
    }
    return frames;
}

inline std::shared_ptr<engine::Bundle> fetch(engine::Runtime& runtime, const std::string& url,
                                             std::string* error = nullptr) {
    auto request = engine::BundleRequest::get(url);
    stepUntil(runtime, [&] { return request->isDone(); });
    if (error) *error = request->error();
    return request->bundle();
}

inline engine::SceneObject* loadAsync(engine::Runtime& runtime, engine::Bundle& bundle,
                                      const std::string& node, std::string* error = nullptr) {
    auto load = bundle.loadTemplateAsync(node);
    stepUntil(runtime, [&] { return load->isDone(); });
    if (error) *error = load->error();
    return load->object();
}

} // namespace bundletest
