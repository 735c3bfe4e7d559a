// Target objects made from the marker folder when the AR scene starts: names and image paths,
// what is not a marker image, the counting for the content pool, and a folder with nothing in it.
#include "ArFixture.h"

#include "app/ar/CheckAvailableAssets.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "engine/core/Log.h"
#include "engine/tracking/ImageTarget.h"

#include <algorithm>
#include <filesystem>

using namespace artest;
using namespace varnelar;

namespace {

// The defaulted comparison lets whole lists be checked at once, so an extra or missing target
// fails as well as a wrong path.
struct Made {
    std::string name, path;
    bool operator==(const Made&) const = default;
};

// Looks at root objects only, as targets are made without a parent, and sorts by name so that the
// checks do not hang on the order in which the folder was read.
std::vector<Made> targets() {
    std::vector<Made> out;
    for (auto& o : engine::scenes().activeScene().roots())
        if (auto* t = o->get<engine::tracking::ImageTarget>())
            out.push_back({o->name(), t->path()});
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return out;
}

} // namespace

using MarkerTargets = ArWorld;

TEST_F(MarkerTargets, EveryJpegBecomesATargetObjectWithHandlerAndLoader) {
    const std::string folder = markerFolder();
    addProduct("a");
    addProduct("b");
    // The name ends at the first dot, so the file x.jpg.jpg gives the name x and with it the path
    // x.jpg, where no file lies.
    addMarker("x.jpg"); // x.jpg.jpg: named x, pointing at x.jpg, which is not there
    // Files with other endings are passed over in silence: the only warning expected below is the
    // one for x.
    writeFile(folder + "c.png", "png");
    writeFile(folder + "notes.txt", "text");
    engine::LogCapture log;
    enterAr();
    rt->step();
    EXPECT_EQ(targets(), (std::vector<Made>{{"a", folder + "a.jpg"}, {"b", folder + "b.jpg"}}));
    // An image without a target must stay out of the total, because nothing would ever count for
    // it and the screen would go on waiting.
    EXPECT_EQ(pool().TotalAssets(), 2) << "x gets no target and is not counted";
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Marker image " + folder +
                                       "x.jpg cannot be read: no target made for x"});
    for (const char* name : {"a", "b"}) {
        SceneObject* t = target(name);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->parent(), nullptr);
        // Components are checked by position: the image target first, then the handler that refers
        // to it, then the asset check.
        auto& parts = t->components();
        ASSERT_EQ(parts.size(), 3u);
        auto* image = dynamic_cast<engine::tracking::ImageTarget*>(parts[0].get());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->targetName(), name);
        EXPECT_EQ(image->scale(), 1);
        EXPECT_EQ(image->activeControl(), engine::tracking::ActiveControl::None);
        auto* handler = dynamic_cast<MarqenImageTrackableEventHandler*>(parts[1].get());
        ASSERT_TRUE(handler);
        EXPECT_EQ(handler->_imageTarget.get(), image);
        auto* check = dynamic_cast<CheckAvailableAssets*>(parts[2].get());
        ASSERT_TRUE(check);
        EXPECT_EQ(check->TmpNameFile(), name);
        EXPECT_EQ(check->isTracker(), t);
    }
    ASSERT_TRUE(stepUntil([&] { return allLoaded(); }));
}

TEST_F(MarkerTargets, ImagesThatCannotBeTrackedAreNamedAndLeftOut) {
    const std::string folder = markerFolder();
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        std::string warning;
    } cases[] = {
        {"does not decode", [](const std::string& p) { ArWorld::writeFile(p, "not a jpeg"); },
         "Marker image " + folder + "bad.jpg not an image: no target made for bad"},
        {"too small",
         [](const std::string& p) {
             // A real JPEG, so it passes decoding and is refused for its size alone; 48 pixels of
             // width are too few even with a height of 200.
             auto jpeg = tools::sampleMarker("bad", 0, 1, 48, 200);
             ArWorld::writeFile(p, std::string(jpeg.begin(), jpeg.end()));
         },
         "Marker image " + folder + "bad.jpg too small to track (48x200): no target made for bad"},
    };
    // Added once and kept through both cases, while bad.jpg is written over by each, so the
    // expected targets are the same every time.
    addProduct("good");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(folder + "bad.jpg");
        // A new capture for each case, so the warning of the first is not seen again in the
        // second.
        engine::LogCapture log;
        enterAr();
        rt->step();
        EXPECT_EQ(targets(), (std::vector<Made>{{"good", folder + "good.jpg"}}));
        EXPECT_EQ(pool().TotalAssets(), 1);
        EXPECT_EQ(log.warnings(), std::vector<std::string>{c.warning});
        ASSERT_TRUE(stepUntil([&] { return allLoaded(); })) << "the rest goes on";
    }
}

TEST_F(MarkerTargets, NoMarkerImagesOpenTheScreenAtOnce) {
    const struct {
        const char* what;
        bool folder;
    } cases[] = {{"empty folder", true}, {"no folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes whatever is there first, so that the second case really runs without a folder
        // instead of with the empty one of the first.
        std::filesystem::remove_all(markerFolder());
        if (c.folder) engine::FileSystem::createDirectory(markerFolder());
        enterAr();
        rt->step(); // the start hooks: the busy indicator goes up
        EXPECT_TRUE(busy->activeFlag());
        // With no targets there is no placement to bring the count up to a total, so the screen
        // has to open without one. That happens in the second step, after the indicator went up in
        // the first.
        EXPECT_TRUE(targets().empty());
        rt->step();
        EXPECT_TRUE(allLoaded());
        EXPECT_FALSE(busy->activeFlag());
        EXPECT_TRUE(ui().GamePointer->activeFlag()) << "the screen waits for a marker";
        EXPECT_TRUE(SetUIManager::instance->PanelRecord->activeFlag());
    }
}
