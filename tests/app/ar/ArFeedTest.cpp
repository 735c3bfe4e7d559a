// The AR scene's camera feed as the command line sets it: which synced markers lie on the
// synthetic table, and the path that starts over for a person watching in a window.
#include "app/ar/ArFeed.h"
#include "engine/core/Log.h"
#include "engine/storage/TempFolder.h"
#include "engine/tracking/SyntheticPage.h"

#include <gtest/gtest.h>

using namespace varnelar;
namespace tr = engine::tracking;

namespace {

// `tmp` must stay declared before `dir`, whose initializer uses it. The trailing slash matters
// because file names are appended directly.
struct MarkerFolder {
    TempFolder tmp;
    std::string dir = tmp / "Marqen/";
    MarkerFolder() {
        std::filesystem::create_directories(dir);
        for (auto [name, seed] : {std::pair{"page_a", 1u}, {"page_b", 2u}})
            EXPECT_TRUE(
                tr::writeImageFile(dir + name + ".jpg", tr::drawSampleMarker(seed, 240, 320)));
    }
};

// The path is five frames long, and the read counts in the looping test depend on that number.
ArFeedSettings small(std::vector<std::string> pages, bool loop) {
    ArFeedSettings s;
    s.syntheticWidth = 160;
    s.syntheticHeight = 120;
    s.syntheticFrames = 5;
    s.syntheticPages = std::move(pages);
    s.syntheticLoop = loop;
    return s;
}

} // namespace

// An empty list asks for every marker in the folder; an unknown name is left out with a warning
// while the known ones still lie on the table.
TEST(ArFeed, TheNamedPagesAloneLieOnTheTableAndAnUnknownNameWarns) {
    MarkerFolder markers;
    struct Case {
        std::vector<std::string> asked;
        std::vector<std::string> onTable;
        std::vector<std::string> warnings;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {"page_a", "page_b"}, {}},
             {{"page_b"}, {"page_b"}, {}},
             {{"page_b", "nope"}, {"page_b"}, {"Synthetic page not in the marker folder: nope"}},
         }) {
        // A fresh capture for each case, made before the feed opens, keeps the warnings of one
        // case out of the next.
        engine::LogCapture log;
        auto feed = openArFeed(small(c.asked, false), markers.dir);
        auto* page = dynamic_cast<tr::SyntheticPageFeed*>(feed.get());
        ASSERT_TRUE(page);
        std::vector<std::string> names;
        for (const auto& p : page->settings().pages)
            names.push_back(p.name);
        // The expected names are written in sorted order, so the order of the feed's pages is not
        // tested.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.onTable);
        EXPECT_EQ(log.warnings(), c.warnings);
    }
}

TEST(ArFeed, ALoopedPathStartsOverWithFramesNumberedOnWhileAPlainOneEnds) {
    MarkerFolder markers;
    auto plain = openArFeed(small({"page_a"}, false), markers.dir);
    tr::CameraFrame frame;
    // Five reads use up the path, so the sixth must fail and the feed is no longer live.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(plain->read(frame));
    EXPECT_FALSE(plain->read(frame));
    EXPECT_FALSE(plain->live());

    auto looped = openArFeed(small({"page_a"}, true), markers.dir);
    // Twelve frames cover the five-frame path twice and two frames more, so the numbering is
    // checked across two restarts.
    std::vector<tr::CameraFrame> frames(12);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(looped->read(frames[i])) << i;
        EXPECT_EQ(frames[i].number, i);
    }
    EXPECT_TRUE(looped->live());
    EXPECT_EQ(looped->width(), 160);
    // Frame 7 is the path's frame 2 again, picture for picture; frame 3 is not.
    EXPECT_EQ(frames[7].image->pixels, frames[2].image->pixels);
    // Guards the comparison above: if all frames looked alike, frames 7 and 2 would be equal
    // without any loop.
    EXPECT_NE(frames[3].image->pixels, frames[2].image->pixels);
}
