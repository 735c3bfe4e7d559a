/*
 * Checks which folders, platform and device model Application reports, first from the process
 * environment and then under overrides. ScopedEnv changes environment variables for the length of
 * a scope, and ApplicationOverride does the same for Application's own values. Both act on state
 * shared by the whole process, so they have to be undone before another test reads it. The last
 * tests cover the conversion between platforms and their names.
 */
#include "engine/platform/Application.h"
#include "engine/platform/ApplicationOverride.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using engine::Application;
using engine::ApplicationOverride;
using engine::Platform;

// Sets (or with nullptr unsets) an environment variable and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        // Copied into a string before the variable is changed, since the pointer from getenv may
        // no longer be valid after setenv or unsetenv.
        if (const char* old = std::getenv(name)) _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that was unset before is unset again and not left empty. Guards in one scope
    // unwind in reverse order.
    ~ScopedEnv() {
        if (_old)
            setenv(_name, _old->c_str(), 1);
        else
            unsetenv(_name);
    }
    // A copy would restore the old value a second time, possibly after other code had changed the
    // variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the guard; the tests pass string
    // literals.
    const char* _name;
    std::optional<std::string> _old;
};

// A null variable means unset, which is a different case from an empty string.
struct FolderCase {
    const char* name;
    const char* xdgDataHome;
    const char* home;
    const char* expected;
};

// XDG_DATA_HOME counts only when it is an absolute path; empty or relative values fall back to
// HOME. A trailing slash must not double up, so a HOME of "/" gives "/.local/share/varnelar".
const FolderCase folderCases[] = {
    {"XdgDataHome", "/srv/xdg", "/home/ana", "/srv/xdg/varnelar"},
    {"XdgDataHomeWithTrailingSlash", "/srv/xdg/", "/home/ana", "/srv/xdg/varnelar"},
    {"NoXdgDataHome", nullptr, "/home/ana", "/home/ana/.local/share/varnelar"},
    {"EmptyXdgDataHome", "", "/home/ana", "/home/ana/.local/share/varnelar"},
    {"RelativeXdgDataHomeIsIgnored", "rel/xdg", "/home/ana/", "/home/ana/.local/share/varnelar"},
    {"HomeIsRoot", nullptr, "/", "/.local/share/varnelar"},
};

// GoogleTest finds this by argument type and uses it to print the parameter; otherwise it would
// dump the struct's bytes.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class PersistentDataDefault : public testing::TestWithParam<FolderCase> {};

TEST_P(PersistentDataDefault, FollowsXdgDataHomeThenHome) {
    // Each case changes the environment within one process, so the folder has to be worked out on
    // every call and not remembered from the first.
    ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdgDataHome);
    ScopedEnv home("HOME", GetParam().home);
    EXPECT_EQ(Application::persistentDataFolder(), GetParam().expected);
}

// The suffix becomes part of the test name, so case names have to be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Environments, PersistentDataDefault, testing::ValuesIn(folderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PersistentDataDefault, ApplicationDataIsTheSameXdgFolderOnLinux) {
    ScopedEnv xdg("XDG_DATA_HOME", GetParam().xdgDataHome);
    ScopedEnv home("HOME", GetParam().home);
    EXPECT_EQ(Application::applicationDataFolder(), GetParam().expected);
}

TEST(Application, PackagedAssetsLieBesideTheExecutable) {
    std::string folder = Application::executableFolder();
    // Stops the test here, because front() and back() on an empty string are undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(folder.back(), '/');
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // Compares what the paths refer to, not their spelling, so a symbolic link on the way does not
    // matter.
    EXPECT_TRUE(std::filesystem::equivalent(folder, exe.parent_path()));
    EXPECT_EQ(Application::packagedAssetsFolder(), folder + "/assets");
}

TEST(Application, PackagedAssetsStayBesideTheExecutableWhenTheDataFolderMoves) {
    ApplicationOverride as;
    as.applicationDataFolder("/opt/varnelar");
    EXPECT_EQ(Application::packagedAssetsFolder(), Application::executableFolder() + "/assets");
    as.packagedAssetsFolder("/opt/varnelar/pkg/");
    EXPECT_EQ(Application::packagedAssetsFolder(), "/opt/varnelar/pkg");
    EXPECT_EQ(Application::applicationDataFolder(), "/opt/varnelar");
}

TEST(Application, OverrideActsAsAnotherPlatform) {
    ApplicationOverride as;
    as.platform(Platform::Android)
        .deviceModel("Test Tablet 10")
        .persistentDataFolder("/data/user/0/varnelar/files/");
    EXPECT_EQ(Application::platform(), Platform::Android);
    EXPECT_EQ(Application::deviceModel(), "Test Tablet 10");
    EXPECT_EQ(Application::persistentDataFolder(), "/data/user/0/varnelar/files");
}

TEST(Application, OverrideScopesRestoreWhatWasBeforeThem) {
    // Real values are copied before any override exists, to compare with once the scopes have
    // closed.
    const Platform realPlatform = Application::platform();
    const std::string realModel = Application::deviceModel();
    const std::string realPersistent = Application::persistentDataFolder();
    const std::string realAppData = Application::applicationDataFolder();
    EXPECT_FALSE(realModel.empty());
    {
        ApplicationOverride outer;
        outer.platform(Platform::Android).persistentDataFolder("/outer");
        {
            ApplicationOverride inner;
            inner.platform(Platform::IOS).persistentDataFolder("/inner");
            Application::setDeviceModel("changed inside");       // undone by inner as well
            Application::setApplicationDataFolder("/app/inner"); // ditto
            EXPECT_EQ(Application::platform(), Platform::IOS);
            EXPECT_EQ(Application::persistentDataFolder(), "/inner");
        }
        // Closing the inner scope brings back the outer one's values, not the real ones. The
        // device model was never set by the outer scope, so that one returns to the real value.
        EXPECT_EQ(Application::platform(), Platform::Android);
        EXPECT_EQ(Application::persistentDataFolder(), "/outer");
        EXPECT_EQ(Application::deviceModel(), realModel);
        EXPECT_EQ(Application::applicationDataFolder(), realAppData);
    }
    EXPECT_EQ(Application::platform(), realPlatform);
    EXPECT_EQ(Application::persistentDataFolder(), realPersistent);
}

TEST(Application, ClearingAnOverrideGivesTheRealValueBack) {
    // Sets nothing itself; it undoes the direct setter calls below if the test ends early.
    ApplicationOverride as;
    const std::string real = Application::applicationDataFolder();
    Application::setApplicationDataFolder("/elsewhere");
    Application::setApplicationDataFolder(std::nullopt);
    EXPECT_EQ(Application::applicationDataFolder(), real);
}

TEST(Platform, NamesReadBackIgnoringCase) {
    for (Platform p : {Platform::Android, Platform::IOS, Platform::MacOS, Platform::Other})
        EXPECT_EQ(engine::parsePlatform(engine::platformName(p)), p);
    EXPECT_EQ(engine::platformName(Platform::IOS), "iOS");
    EXPECT_EQ(engine::parsePlatform("ANDROID"), Platform::Android);
    EXPECT_EQ(engine::parsePlatform("macos"), Platform::MacOS);
    // An unknown name gives no value instead of Platform::Other, so callers can tell a typing
    // mistake from a real choice.
    EXPECT_EQ(engine::parsePlatform("windows"), std::nullopt);
    EXPECT_EQ(engine::parsePlatform(""), std::nullopt);
}

#if defined(__linux__) && !defined(__ANDROID__)
TEST(Application, DesktopLinuxBuildIsOther) {
    EXPECT_EQ(Application::platform(), Platform::Other);
}
#endif

} // namespace
