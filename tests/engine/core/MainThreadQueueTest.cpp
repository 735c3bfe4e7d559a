/*
 * Checks that worker threads can hand results to the main thread. Workers post closures through a
 * copied queue handle, each tied to a component reference, and the next step runs those whose
 * component still exists. The handle may outlive the runtime, after which it refuses work.
 */
#include "Recorder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace engine;
using testing_support::makeRuntime;

namespace {
struct Tracker : BehaviourComponent<Tracker> {
    std::vector<int> poses;
};
} // namespace

TEST(MainThreadQueue, WorkersPostThroughTheHandleAndWorkForAGoneComponentIsSkipped) {
    auto rt = makeRuntime();
    auto& live = SceneObject::create("live").add<Tracker>();
    auto& gone = SceneObject::create("gone").add<Tracker>();
    MainThreadQueueHandle queue = rt->mainThreadQueue();
    Ref<Component> liveRef(live), goneRef(gone);
    destroy(gone.sceneObject());
    // Destruction is deferred, so this step is needed before goneRef reads empty.
    rt->step();
    ASSERT_FALSE(goneRef);

    // Four workers, each posting its results in order; the main thread applies them later.
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([queue, liveRef, goneRef, poses = &live.poses, w] {
            for (int i = 0; i < 250; ++i) {
                // Each value carries its worker and sequence number: 2017 is post 17 of worker 2,
                // since 2017 / 1000 = 2 and 2017 % 1000 = 17. Order between workers is left open.
                queue->post(liveRef, [poses, w, i] { poses->push_back(w * 1000 + i); });
                queue->post(goneRef, [] { ADD_FAILURE() << "ran for a destroyed component"; });
            }
        });
    for (auto& t : workers)
        t.join();
    EXPECT_TRUE(live.poses.empty()) << "nothing runs on the worker";
    rt->step();
    ASSERT_EQ(live.poses.size(), 1000u);
    for (int w = 0; w < 4; ++w) {
        std::vector<int> mine;
        for (int p : live.poses)
            if (p / 1000 == w) mine.push_back(p % 1000);
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << "one worker's posts keep order";
    }

    // Once the runtime is gone, posts through a kept handle are dropped.
    rt.reset();
    EXPECT_FALSE(queue->isOpen());
    bool ran = false;
    std::thread([&] { EXPECT_FALSE(queue->post([&] { ran = true; })); }).join();
    EXPECT_EQ(queue->run(), 0u);
    EXPECT_FALSE(ran);
}
