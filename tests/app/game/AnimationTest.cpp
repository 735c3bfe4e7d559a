// The animation driver on the fish model's real state machine: steering into the blend, speed
// at move start and end, and the eat action with its two clip events.
#include "GameFixture.h"

#include "engine/core/Log.h"

using namespace game_test;

namespace {

struct Animation : Tank {
    Fish f = fish();
    int bites = 0, finishes = 0;
    Animation() { rt.step(); }
    void listen() {
        f.anim->OnEventAction.add([this] { ++bites; });
        f.anim->OnFinishAction.add([this] { ++finishes; });
    }
};

} // namespace

TEST_F(Animation, SteeringFeedsTheBlendAndSpeedFollowsStartAndArrival) {
    f.steer->StartMove({3, 0, 3}, *f.mouth);
    EXPECT_FLOAT_EQ(f.animator->getFloat("speed"), 1);
    seconds(0.6f);
    EXPECT_NE(f.steer->Horizontal(), 0) << "turning right gives a steering value";
    // Copied each frame before the turning routine's step of that frame.
    const float h = f.steer->Horizontal(), v = f.steer->Vertical();
    rt.step();
    EXPECT_FLOAT_EQ(f.animator->getFloat("horizontal"), h);
    EXPECT_FLOAT_EQ(f.animator->getFloat("vertical"), v);
    EXPECT_EQ(f.animator->currentState(), "swim");
    ASSERT_TRUE(until([&] { return f.steer->IsAlreadyOnTarget(); }, 20));
    EXPECT_FLOAT_EQ(f.animator->getFloat("speed"), 0);

    // A move that is stopped short leaves the speed at 1.
    f.steer->StartMove({-3, 0, -3}, *f.mouth);
    seconds(1);
    f.steer->StopMove();
    seconds(1);
    EXPECT_FLOAT_EQ(f.animator->getFloat("speed"), 1);
}

TEST_F(Animation, AnActionPlaysTheEatClipReportsTheBiteThenTheEnd) {
    for (bool subscribed : {true, false}) {
        bites = finishes = 0;
        if (subscribed) listen();
        engine::LogCapture log;
        f.anim->DoAction();
        EXPECT_EQ(f.animator->getInteger("action_type"), 2);
        seconds(0.3f);
        EXPECT_EQ(f.animator->currentState(), "eat");
        EXPECT_EQ(bites, 0);
        seconds(0.3f); // past the bite at 0.45 s
        EXPECT_EQ(bites, subscribed ? 1 : 0);
        EXPECT_EQ(finishes, 0);
        seconds(0.6f);
        EXPECT_EQ(finishes, subscribed ? 1 : 0);
        EXPECT_EQ(f.animator->getInteger("action_type"), 0);
        EXPECT_EQ(log.texts(),
                  (std::vector<std::string>{"DoAction", "DoEventAction", "EndDoAction"}));
        seconds(1);
        EXPECT_EQ(bites, subscribed ? 1 : 0) << "each event once per pass";
        EXPECT_NE(f.animator->currentState(), "eat");
        f.anim->OnEventAction.clear();
        f.anim->OnFinishAction.clear();
    }
}

TEST_F(Animation, EndWithoutAnActionStillClearsTheTypeAndReports) {
    listen();
    f.animator->setInteger("action_type", 5);
    f.anim->EndDoAction();
    EXPECT_EQ(f.animator->getInteger("action_type"), 0);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(bites, 0);
}
