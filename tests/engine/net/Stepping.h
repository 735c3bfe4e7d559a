#pragma once
// Steps frames until a condition holds, with a frame cap. Between frames it waits (at most 1 ms)
// for socket activity of running transfers, so that the loop does not spin while bytes travel;
// nothing here depends on how long anything takes.
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/net/detail/NetPump.h"

#include <functional>

namespace nettest {

constexpr int frameCap = 20000;

inline bool stepUntil(engine::Runtime& runtime, const std::function<bool()>& done,
                      int maxFrames = frameCap) {
    for (int frame = 0; frame < maxFrames && !done(); ++frame) {
        runtime.step();
        if (!done()) engine::detail::NetPump::current()->waitForActivity(1);
    }
    return done();
}

inline bool stepUntilDone(engine::Runtime& runtime, const engine::WebRequest& request,
                          int maxFrames = frameCap) {
    return stepUntil(
        runtime, [&] { return request.isDone(); }, maxFrames);
}

} // namespace nettest
