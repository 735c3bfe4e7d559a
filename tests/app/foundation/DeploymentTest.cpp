/*
 * Feeds small JSON texts to parseDeployment and checks either the settings it returns or the exact
 * error text. The second argument is the folder that relative paths start from, so most cases pass
 * a made-up one and need no files on disk. The API key can also come from the process environment,
 * which the tests share, so those that depend on it set or clear the variable themselves before
 * parsing.
 */
#include "app/foundation/Deployment.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace varnelar;

TEST(Deployment, ReadsEveryKeyAndBuildsTheTag) {
    unsetenv("VARNELAR_API_KEY");
    auto d =
        parseDeployment(R"({"stage":"III","api_get_file":"GET_MULT_PRD","hosts":{"prod_api":"a:1"},
        "app_version":"2.1","version_parlune_api":1,"version_get_file_api":2,"clear_cache":false,
        "platform":"android","persistent_data":"data"})",
                        "/base");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d.value().stage, Staging::III);
    EXPECT_EQ(d.value().apiGetFile, ConfigSettingAPI::APIGETFILE::GET_MULT_PRD);
    EXPECT_EQ(d.value().hosts.prod_api, "a:1");
    // App version, two dots, the two API numbers, then the stage: 2.1, 1, 2 and III give
    // v.2.1..1.2.III.
    EXPECT_EQ(d.value().versionText, "v.2.1..1.2.III");
    EXPECT_EQ(d.value().versionApi, "v1");
    EXPECT_FALSE(d.value().clearCache);
    EXPECT_EQ(d.value().platform, engine::Platform::Android);
    EXPECT_EQ(d.value().persistentData, "/base/data");
}

TEST(Deployment, RejectsUnknownValuesWithAClearMessage) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"stage":"IV"})", "config: stage 'IV' is not one of I, II, III"},
        {R"({"api_get_file":"GET"})", "config: api_get_file 'GET' is not one of GET_FILE_DEV, "
                                      "GET_MULT_DEV, GET_FILE_PRD, GET_MULT_PRD"},
        {R"({"api_key_file":"nope.key"})",
         "config: cannot read the API key file /nowhere/nope.key"},
        {R"({"transfer_limits":{"overall_seconds":-5}})",
         "config: transfer_limits.overall_seconds must be 0 (no limit) or more"},
    };
    // A key in the environment takes precedence over the key file, so with one set the nope.key
    // case would not fail.
    unsetenv("VARNELAR_API_KEY");
    for (auto& c : cases) {
        auto d = parseDeployment(c.text, "/nowhere");
        ASSERT_FALSE(d) << c.text;
        EXPECT_EQ(d.error(), c.error);
    }
    // Malformed JSON must come back as a failed result; its message is left unchecked.
    EXPECT_FALSE(parseDeployment("{", ""));
}

TEST(Deployment, TheEnvironmentKeyWinsOverTheKeyFile) {
    setenv("VARNELAR_API_KEY", "_0123456789abcdef0123456789abcdef", 1);
    auto d = parseDeployment(R"({"api_key_file":"missing.key"})", "/nowhere");
    // Cleared before the assertions, because a failing ASSERT_TRUE returns at once and would leave
    // the key set for later tests.
    unsetenv("VARNELAR_API_KEY");
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d.value().apiKey, "_0123456789abcdef0123456789abcdef");
}

TEST(Deployment, UnknownKeysAreNamedInAWarning) {
    // Has to exist before the parse to catch its warnings.
    engine::LogCapture log;
    auto d = parseDeployment(
        R"({"stage":"II","stgae":"III","hosts":{"dev_api":"a","dev_apl":"b"}})", "/base");
    ASSERT_TRUE(d) << d.error();
    // Compares the whole list, so the known keys stage and dev_api must give no warning, and a
    // nested key is named with its parent.
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{"config: unknown key 'stgae' is ignored",
                                        "config: unknown key 'hosts.dev_apl' is ignored"}));
}

TEST(Deployment, RelativeFoldersBecomeAbsoluteFromTheConfigsFolder) {
    auto d = parseDeployment(R"({"persistent_data":"device","app_data":"../app"})", ".");
    ASSERT_TRUE(d) << d.error();
    const auto cwd = std::filesystem::current_path();
    // Compared as strings, so "." and ".." must be resolved away: from /x/y, "../app" has to give
    // /x/app.
    EXPECT_EQ(d.value().persistentData, (cwd / "device").string());
    EXPECT_EQ(d.value().appData, (cwd.parent_path() / "app").string());
}

TEST(Deployment, GalleryFolderAndPermissionPolicy) {
    auto d = parseDeployment(R"({"gallery_folder":"/pics","permissions":"ask"})", "/base");
    ASSERT_TRUE(d) << d.error();
    // An absolute path is kept and does not get /base in front.
    EXPECT_EQ(d.value().galleryFolder, "/pics");
    EXPECT_EQ(d.value().permissions, "ask");
    auto bad = parseDeployment(R"({"permissions":"maybe"})", "/base");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "config: permissions 'maybe' is not one of granted, denied, ask");
}

TEST(Deployment, TransferLimitsOverrideTheDefaultsKeyByKey) {
    unsetenv("VARNELAR_API_KEY");
    auto none = parseDeployment("{}", "/base");
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(none.value().transferLimits) << "nothing given: the engine's defaults";

    auto d = parseDeployment(
        R"({"transfer_limits":{"overall_seconds":0,"low_speed_bytes_per_second":4096}})", "/base");
    ASSERT_TRUE(d) << d.error();
    ASSERT_TRUE(d.value().transferLimits);
    const auto& limits = *d.value().transferLimits;
    const engine::WebRequest::Limits defaults;
    // Zero is a real setting, no limit, and must not be mistaken for a missing key.
    EXPECT_EQ(limits.overallSeconds, 0);
    EXPECT_EQ(limits.lowSpeedBytesPerSecond, 4096);
    EXPECT_EQ(limits.connectSeconds, defaults.connectSeconds);
    EXPECT_EQ(limits.lowSpeedSeconds, defaults.lowSpeedSeconds);
}
