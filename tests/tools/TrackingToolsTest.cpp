// Marker ratings in publishing and in `varnelar-content rate`, and prepared target sets written
// by `varnelar-content dataset`, the app's packaged one among them.
#include "engine/core/Log.h"
#include "engine/tracking/Dataset.h"
#include "engine/tracking/SyntheticPage.h"
#include "engine/tracking/Tracker.h"
#include "service/TestContentService.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"
#include "tools/TrackingCommands.h"

#include "Files.h"
#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace engine::tracking;
using service::testing::TempDir;

namespace {

using toolstest::readFile;

// Every file under a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keys are paths relative to the root, so snapshots taken at different times compare directly.
    // A missing root gives an empty map, and empty folders leave no trace; entries() is the one
    // that sees folders.
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = readFile(e.path());
    return out;
}

// Names directly inside the folder, subfolders included. Sorted, because the iterator's order is
// unspecified and the tests compare with fixed lists.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// A tool with these arguments; its exit code, stdout and stderr in `output`.
int runTool(const std::string& exe, const std::vector<std::string>& args, std::string& output) {
    std::string command = exe;
    // Single quotes keep the shell from splitting or expanding an argument, so an argument must
    // not itself contain a single quote.
    for (const auto& a : args)
        command += " '" + a + "'";
    // Sends stderr into the same pipe, so tests find warnings and error messages in the same text
    // as normal output.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    output.clear();
    char buf[4096];
    // Reads to the end before closing, so that a tool with much to say is not cut off or left
    // blocked on a full pipe.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        output.append(buf, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not an exit code. A tool ended by a signal gives 128, and -1
    // above means that the pipe could not be opened, so neither passes for 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int run(const std::vector<std::string>& args, std::string& output) {
    return runTool(VARNELAR_CONTENT_EXE, args, output);
}

// Every channel of every pixel is 200, a plain light grey with no edge anywhere.
RgbImage flatImage() {
    return {400, 300, std::vector<std::uint8_t>(400 * 300 * 3, 200)};
}

// A small motif repeated over the page, as wallpaper or a checked cloth.
RgbImage tiledImage() {
    // 480 by 640 in tiles of 80 makes 6 by 8, so 48 copies of one motif, and each feature has 47
    // twins.
    const int w = 480, h = 640, tile = 80;
    RgbImage motif = drawSampleMarker(5, tile, tile);
    RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    // The remainder picks the motif's pixel: x = 100, y = 170 copies motif pixel x = 20, y = 10.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.pixels[(std::size_t(y) * w + x) * 3 + c] =
                    motif.pixels[(std::size_t(y % tile) * tile + x % tile) * 3 + c];
    return out;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Returns -1 when the text does not rate this marker, so callers also use the result to tell
// whether it is named. The closing quote in the key keeps a name from matching a longer one that
// starts the same way. stoi stops at the first character after the digits.
int scoreIn(const std::string& text, const std::string& marker) {
    const std::string key = "marker \"" + marker + "\" rates ";
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
}

// The sample content of the publishing tool, plus a flat and a repetitive marker on request.
struct RatedSource : ::testing::Test {
    // A new folder and new content for each test, because tests here add markers and remove
    // bundles.
    TempDir dir;
    tools::SampleSummary sample;

    void SetUp() override { sample = tools::writeSampleContent(src()); }
    fs::path src() const { return dir.path() / "source"; }
    fs::path storage() const { return dir.path() / "storage"; }
    // Gives each poor picture a bundle of the same name, as the sample markers have. Call it
    // before publishing. A failed ASSERT leaves only this helper, and the test that called it goes
    // on.
    void addPoorMarkers() {
        for (auto& [name, image] :
             {std::pair{"plain_wall", flatImage()}, std::pair{"checked_cloth", tiledImage()}}) {
            ASSERT_TRUE(
                writeImageFile((src() / "markers" / (std::string(name) + ".jpg")).string(), image));
            std::ofstream(src() / "bundles" / name, std::ios::binary)
                << tools::sampleBundle(name, tools::SampleModel::Shell, 7);
        }
    }
};

} // namespace

TEST_F(RatedSource, TheSampleMarkersRateWellAndPublishWithoutAWarning) {
    // Must exist before the publish call whose warnings it is to catch.
    engine::LogCapture log;
    auto result = tools::publish(src(), storage(), {.minRating = tools::DefaultRatingWarning});
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(log.warnings().empty()) << log.warnings().front();
    // Ratings and markers run in parallel: the same index means the same marker, which the steps
    // below depend on.
    ASSERT_EQ(result.ratings.size(), result.markers.size());
    ASSERT_EQ(result.markers.size(), 4u);
    for (std::size_t i = 0; i < result.ratings.size(); ++i) {
        EXPECT_GE(result.ratings[i].score, tools::DefaultRatingWarning) << result.markers[i];
        EXPECT_TRUE(result.ratings[i].reasons.empty()) << result.markers[i];
    }
    // The minimum's edge: a marker rated exactly at it passes, one point more refuses it alone.
    auto lowest = std::min_element(result.ratings.begin(), result.ratings.end(),
                                   [](auto& a, auto& b) { return a.score < b.score; });
    // The distance from the start of the ratings is the marker's index too.
    const std::string weakest = result.markers[std::size_t(lowest - result.ratings.begin())];
    // The minimum is inclusive. If the lowest score were 72, a minimum of 72 would publish and 73
    // would refuse.
    EXPECT_NO_THROW(tools::publish(src(), storage(), {.minRating = lowest->score}));
    try {
        tools::publish(src(), storage(), {.minRating = lowest->score + 1});
        // Reached only if publish did not throw, which would otherwise go unnoticed.
        ADD_FAILURE() << "published below the minimum";
    } catch (const tools::PublishError& e) {
        EXPECT_EQ(scoreIn(e.what(), weakest), lowest->score) << e.what();
        // Markers that tie with the lowest are skipped, since they fall below the raised minimum
        // as well. Any higher score is at least one point more, so it passes and must not be
        // named.
        for (std::size_t i = 0; i < result.markers.size(); ++i)
            if (result.ratings[i].score > lowest->score) {
                EXPECT_EQ(scoreIn(e.what(), result.markers[i]), -1) << result.markers[i];
            }
    }
}

TEST_F(RatedSource, FlatAndRepetitiveMarkersWarnAndAMinimumRefusesThem) {
    addPoorMarkers();
    {
        // The inner block ends the capture, so it covers the first publish alone and not the
        // refused ones below.
        engine::LogCapture log;
        auto result = tools::publish(src(), storage());
        // Four sample markers and the two poor ones: without a minimum a low rating warns but
        // still publishes.
        ASSERT_EQ(result.markers.size(), 6u);
        ASSERT_EQ(result.markers[0], "checked_cloth");

        const auto warnings = log.warnings();
        // Exactly two, so the sample markers add no warning of their own.
        ASSERT_EQ(warnings.size(), 2u);
        // Sorted by file name: checked_cloth first.
        EXPECT_TRUE(warnings[0].starts_with("marker \"checked_cloth\" rates ")) << warnings[0];
        EXPECT_TRUE(contains(warnings[0], "repeated texture")) << warnings[0];
        EXPECT_TRUE(warnings[1].starts_with("marker \"plain_wall\" rates ")) << warnings[1];
        EXPECT_TRUE(contains(warnings[1], "few features")) << warnings[1];
        EXPECT_TRUE(contains(warnings[1], "low contrast")) << warnings[1];
        // The 7 skips the length of " rates " with its two spaces, which leaves the score at the
        // front for stoi.
        for (const auto& w : warnings)
            EXPECT_LT(std::stoi(w.substr(w.find(" rates ") + 7)), tools::DefaultRatingWarning) << w;
    }
    // Taken after a publish that succeeded, so there is real content for the refused one to leave
    // alone.
    const auto published = snapshot(storage());

    // Refused: the message names each marker below the minimum, nothing is swapped in and
    // nothing is left beside the storage.
    try {
        tools::publish(src(), storage(), {.minRating = tools::DefaultRatingWarning});
        ADD_FAILURE() << "published below the minimum";
    } catch (const tools::PublishError& e) {
        const std::string message = e.what();
        EXPECT_GE(scoreIn(message, "plain_wall"), 0) << message;
        EXPECT_GE(scoreIn(message, "checked_cloth"), 0) << message;
        // The number is written out, so this text must change together with DefaultRatingWarning.
        EXPECT_TRUE(contains(message, "the minimum is 40")) << message;
        EXPECT_FALSE(contains(message, "varnelar_tidegrid")) << message;
    }
    EXPECT_EQ(snapshot(storage()), published);
    // The snapshot looks inside the storage; this looks beside it, where a half-finished folder
    // would show.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"source", "storage"}));

    // A minimum of 0 refuses nothing.
    EXPECT_EQ(tools::publish(src(), storage(), {.minRating = 0}).markers.size(), 6u);
}

// A checkerboard is rich in strong corners and still never found: publishing warns about it as
// about any low rating, saying why.
TEST_F(RatedSource, ACheckerboardMarkerWarnsAsARegularPattern) {
    RgbImage board{480, 640, std::vector<std::uint8_t>(480 * 640 * 3)};
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 480; ++x)
            for (int c = 0; c < 3; ++c)
                board.pixels[(std::size_t(y) * 480 + x) * 3 + c] = (x / 40 + y / 40) % 2 ? 235 : 20;
    ASSERT_TRUE(writeImageFile((src() / "markers" / "chess_board.jpg").string(), board));
    std::ofstream(src() / "bundles" / "chess_board", std::ios::binary)
        << tools::sampleBundle("chess_board", tools::SampleModel::Shell, 7);
    engine::LogCapture log;
    auto result = tools::publish(src(), storage());
    ASSERT_EQ(result.markers.size(), 5u);
    const auto warnings = log.warnings();
    // One warning for five markers, so it belongs to the board alone.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("marker \"chess_board\" rates ")) << warnings[0];
    EXPECT_TRUE(contains(warnings[0], "regular pattern")) << warnings[0];
    // A score of -1 for a name not found would pass too; the check of the warning's opening words
    // rules that out.
    EXPECT_LT(scoreIn(warnings[0], "chess_board"), tools::DefaultRatingWarning) << warnings[0];
}

TEST_F(RatedSource, RateAndPublishFromTheCommandLine) {
    addPoorMarkers();
    std::string out;
    const std::string good = (src() / "markers" / "varnelar_tidegrid.jpg").string();
    const std::string flat = (src() / "markers" / "plain_wall.jpg").string();
    // Rating only reports, so a poor picture does not change the exit code.
    ASSERT_EQ(run({"rate", good, flat}, out), 0) << out;
    // One line for each picture, in the order of the arguments.
    std::istringstream lines(out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    // A good marker has no reasons; a poor one lists them after its score.
    EXPECT_TRUE(first.starts_with(good + " rates ")) << first;
    // A colon introduces the reasons, so a line without one has none. This relies on a temporary
    // path that holds no colon.
    EXPECT_EQ(first.find(':'), std::string::npos) << first;
    EXPECT_GE(std::stoi(first.substr(good.size() + 7)), 40) << first;
    EXPECT_TRUE(second.starts_with(flat + " rates ")) << second;
    EXPECT_TRUE(contains(second, ": few features (")) << second;
    EXPECT_TRUE(contains(second, "low contrast")) << second;

    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // tool starts.
    std::ofstream(dir.path() / "notes.jpg") << "not a picture";
    // One picture that does not decode fails the whole command, even after a good one.
    EXPECT_EQ(run({"rate", good, (dir.path() / "notes.jpg").string()}, out), 1);
    EXPECT_TRUE(contains(out, "notes.jpg: does not decode")) << out;
    EXPECT_NE(run({"rate"}, out), 0);

    // Publishing warns by default and refuses with a minimum.
    ASSERT_EQ(run({"publish", "--src", src().string(), "--out", storage().string()}, out), 0)
        << out;
    // A score of 0 or more here means that the warning reached the tool's output.
    EXPECT_GE(scoreIn(out, "plain_wall"), 0) << out;
    EXPECT_GE(scoreIn(out, "checked_cloth"), 0) << out;
    const auto published = snapshot(storage());
    // Without this change a wrongly accepted publish could write the same bytes again, and the
    // comparison below would not notice.
    fs::remove(src() / "bundles" / "varnelar_orbitdeck_vr"); // a change that is not swapped in
    EXPECT_EQ(
        run({"publish", "--src", src().string(), "--out", storage().string(), "--min-rating", "40"},
            out),
        1);
    EXPECT_TRUE(contains(out, "varnelar-content: publish: ")) << out;
    EXPECT_GE(scoreIn(out, "plain_wall"), 0) << out;
    EXPECT_EQ(snapshot(storage()), published);
    // One above the top of the accepted range. The exact exit code is left open, and the message
    // must name the option.
    EXPECT_NE(run({"publish", "--src", src().string(), "--out", storage().string(), "--min-rating",
                   "101"},
                  out),
              0);
    EXPECT_TRUE(contains(out, "--min-rating")) << out;
}

TEST(DatasetCommand, WritesThePairFromAMarkerFolderAndKeepsAnEarlierOneOnFailure) {
    TempDir dir;
    const fs::path markers = dir.path() / "markers";
    fs::create_directories(markers);
    // Written with page_b first, so the order of the targets checked below has to come from
    // sorting by name and not from creation time.
    ASSERT_TRUE(writeImageFile((markers / "page_b.jpg").string(), drawSampleMarker(21)));
    ASSERT_TRUE(writeImageFile((markers / "page_a.jpg").string(), drawSampleMarker(20)));
    // A sound picture, but not a .jpg: the count of two targets shows that it is left out.
    ASSERT_TRUE(writeImageFile((markers / "page_c.png").string(), drawSampleMarker(22)));
    std::ofstream(markers / "broken.jpg") << "x";
    // A base name without an extension, to which the tool adds .dat and .xml. Its folder does not
    // exist yet, so the tool has to create it.
    const fs::path name = dir.path() / "sets" / "Drapenix";

    std::string out;
    ASSERT_EQ(run({"dataset", "--markers", markers.string(), "--out", name.string()}, out), 0)
        << out;
    EXPECT_TRUE(contains(out, "broken.jpg")) << "a warning names what was left out: " << out;
    EXPECT_TRUE(
        contains(out, "wrote 2 targets to " + name.string() + ".dat and " + name.string() + ".xml"))
        << out;
    EXPECT_EQ(entries(dir.path() / "sets"),
              (std::vector<std::string>{"Drapenix.dat", "Drapenix.xml"}));
    // The list refers to its data file by bare name, not by path.
    EXPECT_TRUE(contains(readFile(name.string() + ".xml"), "data=\"Drapenix.dat\""));
    Tracker tracker;
    auto ids = tracker.loadDataset(name.string() + ".dat", name.string() + ".xml");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(tracker.name(ids[0]), "page_a");
    EXPECT_EQ(tracker.name(ids[1]), "page_b");

    // Nothing to prepare, or no folder: a failure that leaves the earlier pair whole.
    const auto before = snapshot(dir.path() / "sets");
    // Two ways to fail: a folder whose only picture does not decode, and a folder that does not
    // exist. Both must give exit code 1 and name the source.
    fs::create_directories(dir.path() / "empty");
    std::ofstream(dir.path() / "empty" / "broken.jpg") << "x";
    for (const fs::path& source : {dir.path() / "empty", dir.path() / "missing"}) {
        EXPECT_EQ(run({"dataset", "--markers", source.string(), "--out", name.string()}, out), 1)
            << source;
        EXPECT_TRUE(contains(out, "varnelar-content: dataset: ")) << out;
        EXPECT_TRUE(contains(out, source.string())) << out;
        EXPECT_EQ(snapshot(dir.path() / "sets"), before);
        // The snapshot covers files and their bytes; this would also show a leftover folder.
        EXPECT_EQ(entries(dir.path() / "sets"),
                  (std::vector<std::string>{"Drapenix.dat", "Drapenix.xml"}));
    }
}

// The pair the build ships beside the app, made from the sample markers: it lists them, loads
// without preparing anything, and its targets are found where the printed pages lie.
TEST(DatasetCommand, ThePackagedPairHoldsTheSampleMarkersAndFindsThemOnThePage) {
    const std::string dat = std::string(VARNELAR_PACKAGED_ASSETS) + "/Vistrel/Drapenix.dat";
    const std::string xml = std::string(VARNELAR_PACKAGED_ASSETS) + "/Vistrel/Drapenix.xml";
    TempDir dir;
    const auto sample = tools::writeSampleContent(dir.path());
    auto names = sample.markers;
    // Sorted to match the list, whose order is part of the comparison.
    std::sort(names.begin(), names.end());

    auto list = readDatasetList(xml);
    ASSERT_TRUE(list);
    std::vector<std::string> listed;
    for (const auto& e : *list)
        listed.push_back(e.name);
    EXPECT_EQ(listed, names);

    // Made from the sample markers as they are now, not left over from an earlier build.
    const auto fresh = tools::writeDataset(dir.path() / "markers", dir.path() / "Drapenix");
    // A plain true or false keeps the binary data out of the failure message; the XML below is
    // text and may be printed.
    EXPECT_TRUE(readFile(fresh.dat) == readFile(dat));
    EXPECT_EQ(readFile(fresh.xml), readFile(xml));

    Tracker tracker;
    auto ids = tracker.loadDataset(dat, xml);
    ASSERT_EQ(ids.size(), names.size());
    // Checked straight after loading, with no frame processed and no wait.
    for (int id : ids)
        EXPECT_EQ(tracker.state(id), TargetState::Ready) << tracker.name(id);

    SyntheticPageSettings s;
    s.width = 1280;
    s.height = 720;
    s.frames = 150;
    // Two by two on the table, as the app lays out its synthetic page.
    for (std::size_t i = 0; i < names.size(); ++i) {
        PrintedPage p;
        p.name = names[i];
        p.image = *readImageFile((dir.path() / "markers" / (names[i] + ".jpg")).string());
        // The remainder picks the column and the quotient the row: 0 and 1 lie at y = 140, 2 and 3
        // at y = -140, with x = -130 and 130. The layout has four places, so a fifth marker would
        // land on the third.
        p.centre = {i % 2 ? 130.f : -130.f, i / 2 ? -140.f : 140.f};
        s.pages.push_back(std::move(p));
    }
    // Computed after the loop because the path takes the finished list of pages.
    s.path = defaultCameraPath(s.pages, s.frames);
    SyntheticPageFeed feed(s);
    // Set before the first frame, since poses are worked out with the feed's own camera values.
    tracker.setIntrinsics(feed.intrinsics());
    std::map<std::string, std::vector<double>> errors;
    CameraFrame frame;
    while (feed.read(frame)) {
        // The true corners for this very frame, looked up by its number because the camera moves.
        const auto truth = feed.truth(frame.number);
        for (const auto& pose : tracker.process(frame).poses) {
            auto t = std::find_if(truth.begin(), truth.end(),
                                  [&](const MarkerTruth& m) { return m.name == pose.name; });
            // Stops before t is used: a pose for a marker that the truth does not list would leave
            // it at the end.
            ASSERT_NE(t, truth.end()) << pose.name << " tracked in frame " << frame.number;
            // Corners are paired by index, so a pose turned by a quarter counts as a large error
            // even if its outline fits.
            for (int c = 0; c < 4; ++c)
                errors[pose.name].push_back(glm::distance(pose.corners[c], t->corners[c]));
        }
    }
    for (const auto& n : names) {
        // Guards the index below, and a marker that was never tracked must not pass for lack of
        // errors.
        ASSERT_FALSE(errors[n].empty()) << n << " never found";
        auto& e = errors[n];
        std::sort(e.begin(), e.end());
        // The element at size / 2 of the sorted errors: with 8 values, the fifth smallest. A few
        // poor frames do not move it, while a steady offset of a pixel does.
        EXPECT_LT(e[e.size() / 2], 1.0) << n << ": median corner error, px";
    }
}

// varnelar-track on a prepared set tracks exactly as on the marker images it was made from.
TEST(DatasetCommand, TheTrackerToolTracksFromThePackagedPairAsFromTheMarkerImages) {
    TempDir dir;
    tools::writeSampleContent(dir.path() / "sample");
    const std::string markers = (dir.path() / "sample" / "markers").string();
    auto track = [](const std::vector<std::string>& args, std::string& out) {
        return runTool(VARNELAR_TRACK_EXE, args, out);
    };
    std::string out;
    // Renders the frames once, so that both runs below see identical pictures and can differ only
    // in where their targets come from.
    ASSERT_EQ(track({"--write-synthetic", (dir.path() / "feed").string(), "--markers", markers,
                     "--count", "60", "--size", "960x540"},
                    out),
              0)
        << out;
    // A pattern, not a file name: frame 7 becomes 00007.png.
    const std::string frames = (dir.path() / "feed" / "frames" / "%05d.png").string();
    const std::string packaged = std::string(VARNELAR_PACKAGED_ASSETS) + "/Vistrel/Drapenix";
    std::string fromSet, fromImages;
    ASSERT_EQ(track({"--dataset", packaged, "--frames", frames, "--json"}, fromSet), 0) << fromSet;
    ASSERT_EQ(track({"--markers", markers, "--frames", frames, "--json"}, fromImages), 0)
        << fromImages;
    // The same lines but for the time each frame took.
    auto withoutTimes = [](std::string text) {
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const auto ms = line.find("\"ms\": ");
            // Cuts from the key through the next comma, so "ms": 4.1, disappears and the rest of
            // the line stays. With no comma after it, npos + 1 wraps to 0 and the count becomes
            // huge, which erases to the end of the line.
            if (ms != std::string::npos) line.erase(ms, line.find(',', ms) + 1 - ms);
            out += line + "\n";
        }
        return out;
    };
    // Two runs that tracked nothing would also be equal, so at least one marker must appear first.
    EXPECT_TRUE(contains(fromSet, "\"name\": \"varnelar_")) << "nothing tracked";
    // Everything but the times must match character for character, including the order of the
    // markers and the printed digits.
    EXPECT_EQ(withoutTimes(fromSet), withoutTimes(fromImages));

    // A base name with no files behind it: the tool must exit with 1 and say why.
    EXPECT_EQ(track({"--dataset", (dir.path() / "none").string(), "--frames", frames}, out), 1);
    EXPECT_TRUE(contains(out, "Dataset file cannot be read")) << out;
}
