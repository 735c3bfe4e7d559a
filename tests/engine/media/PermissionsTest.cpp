#include "engine/media/Permissions.h"

#include <gtest/gtest.h>

using engine::PermissionPolicy;
using engine::Permissions;

namespace {

const char* const Storage = "android.permission.WRITE_EXTERNAL_STORAGE";

// Restores the policy even when an ASSERT or an exception leaves the test early.
struct PolicyGuard {
    ~PolicyGuard() { Permissions::setPolicy(PermissionPolicy::Granted); }
};

} // namespace

TEST(Permissions, TheDesktopGrantsEverything) {
    // Reads the policy without setting one, so it depends on the other tests putting Granted back,
    // in whatever order they run.
    EXPECT_EQ(Permissions::policy(), PermissionPolicy::Granted);
    EXPECT_TRUE(Permissions::isGranted(Storage));
}

// Query, request, query again: what each policy answers at each step.
TEST(Permissions, EachPolicyAnswersQueriesBeforeAndAfterARequest) {
    PolicyGuard guard;
    struct Case {
        PermissionPolicy policy;
        bool before, after;
    };
    const Case cases[] = {
        {PermissionPolicy::Granted, true, true},
        {PermissionPolicy::Denied, false, false},
        {PermissionPolicy::Ask, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Permissions::policyName(c.policy)));
        Permissions::setPolicy(c.policy);
        EXPECT_EQ(Permissions::isGranted(Storage), c.before);
        EXPECT_EQ(Permissions::isGranted(Storage), c.before); // a query alone changes nothing
        // The count is back at 0 for each case because setPolicy clears it; otherwise the second
        // case would start at 1.
        EXPECT_EQ(Permissions::requestCount(Storage), 0);
        Permissions::request(Storage);
        EXPECT_EQ(Permissions::requestCount(Storage), 1);
        EXPECT_EQ(Permissions::isGranted(Storage), c.after);
    }
}

TEST(Permissions, AskGrantsOnlyWhatWasRequestedAndStartsOverWhenSetAgain) {
    PolicyGuard guard;
    Permissions::setPolicy(PermissionPolicy::Ask);
    Permissions::request("android.permission.CAMERA");
    EXPECT_TRUE(Permissions::isGranted("android.permission.CAMERA"));
    EXPECT_FALSE(Permissions::isGranted(Storage));
    // Setting the policy already in force is not a no-op: it forgets both the grants and the
    // request counts.
    Permissions::setPolicy(PermissionPolicy::Ask);
    EXPECT_FALSE(Permissions::isGranted("android.permission.CAMERA"));
    EXPECT_EQ(Permissions::requestCount("android.permission.CAMERA"), 0);
}

TEST(Permissions, PolicyNamesAsAConfigValueWritesThem) {
    EXPECT_EQ(Permissions::parsePolicy("granted"), PermissionPolicy::Granted);
    EXPECT_EQ(Permissions::parsePolicy("Denied"), PermissionPolicy::Denied);
    EXPECT_EQ(Permissions::parsePolicy("ASK"), PermissionPolicy::Ask);
    // Unknown and empty text give no policy at all instead of a default, so the caller has to
    // choose one.
    EXPECT_EQ(Permissions::parsePolicy("yes"), std::nullopt);
    EXPECT_EQ(Permissions::parsePolicy(""), std::nullopt);
    // Names must survive the round trip, so that a policy written out by name can be read back.
    for (auto p : {PermissionPolicy::Granted, PermissionPolicy::Denied, PermissionPolicy::Ask})
        EXPECT_EQ(Permissions::parsePolicy(Permissions::policyName(p)), p);
}
