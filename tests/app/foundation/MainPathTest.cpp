/*
 * Derives the storage folder and its file URL from the platform and folders set through
 * ApplicationOverride. MainPath::resolve computes both without a scene, while adding the component
 * to a scene also publishes _CurrentPath and creates the folder. The override therefore has to be
 * in place before either happens. SaveAssets is checked separately, for writing into folders that
 * do or do not exist.
 */
#include "app/foundation/MainPath.h"
#include "app/foundation/SaveAssets.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/TempFolder.h"

#include <gtest/gtest.h>

using namespace varnelar;
using engine::Platform;

TEST(MainPath, StorageRootPerPlatform) {
    const struct {
        Platform platform;
        const char *root, *url;
    } cases[] = {
        {Platform::Android, "/data/my%20app/Resources/", "file:///data/my%2520app/Resources/"},
        {Platform::IOS, "/data/my app/Resources/", "file:///data/my app/Resources/"},
        {Platform::MacOS, "/opt/My App/Data/StreamingAssets/Resources/",
         "file:///opt/My App/Data/StreamingAssets/Resources/"},
        {Platform::Other, "/opt/My App/StreamingAssets/Resources/",
         "file:///opt/My App/StreamingAssets/Resources/"},
    };
    for (auto& c : cases) {
        engine::ApplicationOverride as;
        as.platform(c.platform)
            .persistentDataFolder("/data/my app")
            .applicationDataFolder("/opt/My App");
        auto p = MainPath::resolve();
        EXPECT_EQ(p.storageRoot, c.root);
        EXPECT_EQ(p.storageRootUrl, c.url);
    }
}

TEST(MainPath, AndroidEscapesNonAsciiAndPercentOnDiskAndAgainInTheUrl) {
    engine::ApplicationOverride as;
    // The two UTF-8 bytes of the accented letter are escaped one by one: C3 A9 becomes %C3%A9 on
    // disk and %25C3%25A9 in the URL. The final percent sign goes from %25 to %2525.
    as.platform(Platform::Android).persistentDataFolder("/d/caf\xC3\xA9 100%");
    auto p = MainPath::resolve();
    EXPECT_EQ(p.storageRoot, "/d/caf%C3%A9%20100%25/Resources/");
    EXPECT_EQ(p.storageRootUrl, "file:///d/caf%25C3%25A9%2520100%2525/Resources/");
}

TEST(MainPath, MarkerFolderReplacesEveryResources) {
    // A Resources folder higher up in the path is renamed too, not just the last one.
    EXPECT_EQ(MainPath::markerFolderOf("/Resources/app/Resources/"), "/Marqen/app/Marqen/");
    EXPECT_EQ(MainPath::markerFolderOf("/data/Resources/"), "/data/Marqen/");
}

TEST(MainPath, CreatesTheStorageRootOnCreation) {
    TempFolder tmp;
    engine::ApplicationOverride as;
    as.platform(Platform::Android).persistentDataFolder(tmp / "my folder");
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    rt.scenes().registerScene("S", 0,
                              [](engine::Scene& s) { s.createObject("m").add<MainPath>(); });
    rt.scenes().loadSceneNow(0);
    ASSERT_TRUE(MainPath::_CurrentPath);
    EXPECT_EQ(MainPath::_CurrentPath->TmpDataPath(), tmp.path() + "/my%20folder/Resources/");
    // The name on disk contains the literal characters %20. No frame was stepped, so loading the
    // scene is enough to create the folder.
    EXPECT_TRUE(engine::FileSystem::directoryExists(tmp.path() + "/my%20folder/Resources"));
}

TEST(SaveAssets, FailsIntoAMissingFolderAndReplacesAnExistingFile) {
    TempFolder tmp;
    SaveAssets save;
    std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    EXPECT_FALSE(save.save(bytes, tmp / "missing/file.bin"));
    EXPECT_FALSE(engine::FileSystem::directoryExists(tmp / "missing"));
    // The old text is longer than the new bytes, so a write that did not drop the old content
    // would leave a tail behind "new".
    ASSERT_TRUE(engine::FileSystem::writeAllText(tmp / "file.bin", "old longer content"));
    EXPECT_TRUE(save.save(bytes, tmp / "file.bin"));
    EXPECT_EQ(engine::FileSystem::readAllText(tmp / "file.bin"), "new");
}
