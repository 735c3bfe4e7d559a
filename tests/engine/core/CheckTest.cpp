#include "Recorder.h"

#include <gtest/gtest.h>

using namespace engine;

// Programmer errors stop the run with their message wherever the tests run under the sanitizers,
// instead of turning into a null dereference.
TEST(Checks, MisuseStopsTheRunWithItsMessageInTheSanitizerBuild) {
#if defined(__SANITIZE_ADDRESS__) && defined(NDEBUG)
    FAIL() << "the sanitizer build compiles the engine's checks out (NDEBUG)";
#elif defined(NDEBUG)
    GTEST_SKIP() << "checks are compiled out in this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Ref<SceneObject> never;
            (void)never->name();
        },
        "target was destroyed or never set");
    EXPECT_DEATH((void)Runtime::current(), "no runtime exists");
}
