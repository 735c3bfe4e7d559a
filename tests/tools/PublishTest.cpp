#include "tools/Publisher.h"

#include "service/TestContentService.h"
#include "tools/SampleContent.h"

#include "Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;
using service::testing::TempDir;

namespace {

using toolstest::readFile;
using toolstest::writeFile;

// The defaulted comparison needs both members equal, which is what makes a needless rewrite
// visible.
struct FileState {
    std::string bytes;
    std::int64_t mtimeNs;
    bool operator==(const FileState&) const = default;
};

// Every file of a folder: its bytes and its modification time.
std::map<std::string, FileState> snapshot(const fs::path& root) {
    std::map<std::string, FileState> out;
    // A missing folder gives an empty map instead of the exception the iterator would throw.
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        // Folders are skipped, so an added or removed empty folder does not show in a snapshot.
        if (!e.is_regular_file()) continue;
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // Keys are relative to the root, so they can be compared with plain names such as
        // "convertcsv.json". The time is kept in nanoseconds because two publishes can fall within
        // one second: 5 s and 20 ns become 5000000020.
        out[fs::relative(e.path(), root).string()] = {
            readFile(e.path()), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

// Lists new and changed files first, then the ones that exist in `a` alone. Both groups come out
// in name order because the maps are sorted, and the tests rely on that order when they compare
// with a fixed list.
std::vector<std::string> changedFiles(const std::map<std::string, FileState>& a,
                                      const std::map<std::string, FileState>& b) {
    std::vector<std::string> out;
    for (auto& [name, state] : b)
        if (!a.count(name) || !(a.at(name) == state)) out.push_back(name);
    for (auto& [name, state] : a)
        if (!b.count(name)) out.push_back(name);
    return out;
}

// Reads the stamp from the catalogue on disk, to be held against the one publish returned. A
// missing or non-string value throws and so fails the test.
std::string updateOf(const fs::path& storage) {
    return json::parse(readFile(storage / "convertcsv.json"))["data"][0]["update"];
}

// Names of the folders beside `storage` (a failed publish must leave no half-built one).
std::vector<std::string> siblings(const fs::path& storage) {
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(storage.parent_path()))
        out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

class PublishTest : public ::testing::Test {
protected:
    // The source must be written before the first publish reads it. The summary and the result are
    // kept because the tests take their expected names and stamp from them.
    void SetUp() override {
        sample = tools::writeSampleContent(src());
        first = tools::publish(src(), storage());
    }
    fs::path src() const { return dir.path() / "source"; }
    // The storage gets a parent folder of its own, apart from the source, so whatever appears
    // beside it came from publishing.
    fs::path storage() const { return dir.path() / "out" / "storage"; }

    TempDir dir;
    tools::SampleSummary sample;
    tools::PublishResult first;
};

} // namespace

TEST_F(PublishTest, WritesTheStorageLayoutTheServiceAndTheAppRead) {
    EXPECT_EQ(first.storage, storage());
    json markerList = json::parse(readFile(storage() / "v1" / "MarkerData.json"));
    // For a JSON object size() counts the keys, so "images" must be the sole member.
    ASSERT_EQ(markerList.size(), 1u);
    std::vector<std::string> images = markerList["images"];
    ASSERT_EQ(images.size(), sample.markers.size());
    for (auto& image : images) {
        // A name shorter than four characters makes the subtraction wrap, and substr then throws,
        // which also fails the test.
        ASSERT_EQ(image.substr(image.size() - 4), ".jpg");
        EXPECT_EQ(readFile(storage() / "MarqenMarkers" / image),
                  readFile(src() / "markers" / image));
    }

    json catalogue = json::parse(readFile(storage() / "convertcsv.json"));
    ASSERT_TRUE(catalogue["data"].is_array());
    ASSERT_EQ(catalogue["data"].size(), 1u);
    auto& block = catalogue["data"][0];
    ASSERT_TRUE(block["update"].is_string());
    EXPECT_EQ(block["update"], first.update);
    std::vector<std::string> listed;
    for (auto& item : block["items"])
        listed.push_back(item["assets_name"]);
    // The sample's own order is not relied on; the catalogue and the result are both expected in
    // name order.
    std::vector<std::string> bundles = sample.bundles;
    std::sort(bundles.begin(), bundles.end());
    EXPECT_EQ(listed, bundles);
    EXPECT_EQ(first.bundles, bundles);
    for (auto& name : listed) {
        // Key "VarnelApps/VarnelAR/" + this path: the file name is the fifth segment.
        EXPECT_EQ(readFile(storage() / "content" / "bundles" / name),
                  readFile(src() / "bundles" / name));
    }
    // Computes the stamp a second time from the source files, as pairs of name and bytes in
    // catalogue order. It agrees only if the published stamp was made from the same pairs.
    EXPECT_EQ(first.update, tools::catalogueStamp([&] {
                  std::vector<std::pair<std::string, std::string>> files;
                  for (auto& n : listed)
                      files.emplace_back(n, readFile(src() / "bundles" / n));
                  return files;
              }()));
}

TEST_F(PublishTest, StampChangesExactlyWhenAListedFileChanges) {
    // The baseline for the first two steps. Later steps take a new one or compare stamps, so their
    // order matters: each builds on the source left by the step before.
    auto before = snapshot(storage());

    // The same content again: nothing changes, not even a time stamp.
    auto again = tools::publish(src(), storage());
    EXPECT_EQ(again.update, first.update);
    EXPECT_TRUE(changedFiles(before, snapshot(storage())).empty());

    // A new marker picture is not a listed content file: the stamp stays.
    auto marker = tools::sampleMarker("other", 2, 77, 640, 640);
    // Replaces an existing marker with another valid picture, so its bundle still matches and
    // publishing goes through.
    writeFile(src() / "markers" / "varnelar_orbitdeck.jpg",
              std::string(marker.begin(), marker.end()));
    auto markerChanged = tools::publish(src(), storage());
    EXPECT_EQ(markerChanged.update, first.update);
    // Still compared with the first snapshot, which also shows that the catalogue was not
    // rewritten.
    EXPECT_EQ(changedFiles(before, snapshot(storage())),
              std::vector<std::string>{"MarqenMarkers/varnelar_orbitdeck.jpg"});

    // One bundle changes: the stamp changes, and only that bundle and the catalogue change.
    auto afterMarker = snapshot(storage());
    // The name is passed in as well because a bundle must contain a node with its own file name,
    // or publishing refuses it.
    writeFile(src() / "bundles" / "varnelar_reefcards",
              tools::sampleBundle("varnelar_reefcards", tools::SampleModel::Shell, 5));
    auto bundleChanged = tools::publish(src(), storage());
    EXPECT_NE(bundleChanged.update, first.update);
    EXPECT_EQ(updateOf(storage()), bundleChanged.update);
    // "content/..." sorts before "convertcsv.json" because 't' comes before 'v' in the fifth...
    // position where they differ.
    EXPECT_EQ(changedFiles(afterMarker, snapshot(storage())),
              (std::vector<std::string>{"content/bundles/varnelar_reefcards", "convertcsv.json"}));

    // A bundle added (without a marker) is listed and changes the stamp too.
    writeFile(src() / "bundles" / "varnelar_extra",
              tools::sampleBundle("varnelar_extra", tools::SampleModel::Coral, 3));
    auto added = tools::publish(src(), storage());
    EXPECT_NE(added.update, bundleChanged.update);
    EXPECT_EQ(added.bundles.size(), sample.bundles.size() + 1);
}

TEST_F(PublishTest, RefusesBadInputWithAClearMessageAndKeepsThePreviousStorage) {
    auto previous = snapshot(storage());
    auto besides = siblings(storage());
    std::string coral = tools::sampleBundle("varnelar_coral", tools::SampleModel::Coral, 1);
    std::string fish = readFile(src() / "bundles" / "varnelar_tidegrid");
    std::string jpeg = readFile(src() / "markers" / "varnelar_tidegrid.jpg");
    std::string glbV1 = fish;
    glbV1[4] = 1;

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::vector<std::string> mentions;
    } cases[] = {
        {"marker is text",
         [](auto& s) { writeFile(s / "markers" / "varnelar_tidegrid.jpg", "not a picture"); },
         {"markers/varnelar_tidegrid.jpg", "not a JPEG"}},
        {"marker is a PNG",
         [](auto& s) {
             writeFile(s / "markers" / "varnelar_tidegrid.jpg", "\x89PNG\r\n\x1a\n....");
         },
         {"markers/varnelar_tidegrid.jpg", "not a JPEG"}},
        {"marker cut off",
         [&](auto& s) {
             writeFile(s / "markers" / "varnelar_tidegrid.jpg", jpeg.substr(0, jpeg.size() / 2));
         },
         {"markers/varnelar_tidegrid.jpg", "cut off"}},
        {"marker garbled",
         [&](auto& s) {
             std::string broken =
                 jpeg.substr(0, 20) + std::string(64, 'x') + jpeg.substr(jpeg.size() - 2);
             writeFile(s / "markers" / "varnelar_tidegrid.jpg", broken);
         },
         {"markers/varnelar_tidegrid.jpg", "does not decode"}},
        {"marker of 12000x12000 pixels",
         [&](auto& s) {
             // The same picture with a frame header that claims 12000x12000.
             std::string huge = jpeg;
             auto sof = huge.find("\xFF\xC0");
             if (sof == std::string::npos) sof = huge.find("\xFF\xC2");
             ASSERT_NE(sof, std::string::npos);
             for (std::size_t at : {sof + 5, sof + 7}) {
                 huge[at] = static_cast<char>(12000 >> 8);
                 huge[at + 1] = static_cast<char>(12000 & 0xFF);
             }
             writeFile(s / "markers" / "varnelar_tidegrid.jpg", huge);
         },
         {"markers/varnelar_tidegrid.jpg", "12000x12000", "at most 4096 pixels a side"}},
        {"bundle is text",
         [](auto& s) { writeFile(s / "bundles" / "varnelar_orbitdeck", "{}"); },
         {"bundles/varnelar_orbitdeck", "not a glTF binary"}},
        {"bundle cut off",
         [&](auto& s) { writeFile(s / "bundles" / "varnelar_orbitdeck", fish.substr(0, 200)); },
         {"bundles/varnelar_orbitdeck", "bytes"}},
        {"bundle of glTF 1",
         [&](auto& s) { writeFile(s / "bundles" / "varnelar_orbitdeck", glbV1); },
         {"bundles/varnelar_orbitdeck", "version 1"}},
        {"bundle without its own node",
         [&](auto& s) { writeFile(s / "bundles" / "varnelar_orbitdeck", coral); },
         {"bundles/varnelar_orbitdeck", "no node named \"varnelar_orbitdeck\""}},
        {"marker without bundle",
         [](auto& s) { fs::remove(s / "bundles" / "varnelar_reefcards"); },
         {"marker \"varnelar_reefcards\" has no bundle"}},
        {"upper-case marker",
         [](auto& s) {
             fs::rename(s / "markers" / "varnelar_reefcards.jpg",
                        s / "markers" / "Varnelar_Reefcards.jpg");
         },
         {"markers/Varnelar_Reefcards.jpg", "not lower case"}},
        {"upper-case bundle",
         [&](auto& s) {
             writeFile(s / "bundles" / "Varnelar_Coral",
                       tools::sampleBundle("Varnelar_Coral", tools::SampleModel::Coral, 1));
         },
         {"bundles/Varnelar_Coral", "not lower case"}},
        {"name with a space",
         [&](auto& s) {
             fs::copy_file(s / "markers" / "varnelar_tidegrid.jpg", s / "markers" / "sea view.jpg");
         },
         {"markers/sea view.jpg", "may only hold"}},
        {"marker of another type",
         [&](auto& s) {
             fs::copy_file(s / "markers" / "varnelar_tidegrid.jpg", s / "markers" / "extra.png");
         },
         {"markers/extra.png", "named <name>.jpg"}},
        {"no markers",
         [](auto& s) {
             for (auto& e : fs::directory_iterator(s / "markers"))
                 fs::remove(e.path());
         },
         {"no marker image"}},
        {"marker is a symbolic link",
         [&](auto& s) {
             writeFile(s.parent_path() / "outside.jpg", jpeg);
             fs::remove(s / "markers" / "varnelar_tidegrid.jpg");
             fs::create_symlink(s.parent_path() / "outside.jpg",
                                s / "markers" / "varnelar_tidegrid.jpg");
         },
         {"markers/varnelar_tidegrid.jpg", "symbolic link"}},
        {"bundle is a symbolic link",
         [&](auto& s) {
             writeFile(s.parent_path() / "outside", fish);
             fs::remove(s / "bundles" / "varnelar_tidegrid");
             fs::create_symlink(s.parent_path() / "outside", s / "bundles" / "varnelar_tidegrid");
         },
         {"bundles/varnelar_tidegrid", "symbolic link"}},
        {"link to a folder",
         [](auto& s) { fs::create_directory_symlink("/etc", s / "bundles" / "etc"); },
         {"bundles/etc", "symbolic link"}},
        {"no bundles folder",
         [](auto& s) { fs::remove_all(s / "bundles"); },
         {"not a content source"}},
    };
    for (auto& c : cases) {
        TempDir scratch;
        fs::copy(src(), scratch.path() / "source", fs::copy_options::recursive);
        c.spoil(scratch.path() / "source");
        try {
            tools::publish(scratch.path() / "source", storage());
            ADD_FAILURE() << c.what << ": published";
        } catch (const tools::PublishError& e) {
            for (auto& m : c.mentions)
                EXPECT_NE(std::string(e.what()).find(m), std::string::npos)
                    << c.what << ": " << e.what();
        }
        EXPECT_TRUE(snapshot(storage()) == previous) << c.what;
        EXPECT_EQ(siblings(storage()), besides) << c.what;
    }
}

TEST_F(PublishTest, ListsEveryProblemAtOnce) {
    // Two unrelated faults, one in a marker's bytes and one in the pairing of markers and bundles.
    // A publish that stopped at the first would fail one of the checks below.
    writeFile(src() / "markers" / "varnelar_tidegrid.jpg", "x");
    fs::remove(src() / "bundles" / "varnelar_orbitdeck");
    try {
        tools::publish(src(), storage());
        FAIL() << "published";
    } catch (const tools::PublishError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("markers/varnelar_tidegrid.jpg"), std::string::npos) << m;
        EXPECT_NE(m.find("marker \"varnelar_orbitdeck\" has no bundle"), std::string::npos) << m;
    }
}

TEST_F(PublishTest, NeverReplacesAFolderThatIsNotAStorage) {
    fs::path precious = dir.path() / "precious";
    fs::create_directories(precious);
    // A folder with foreign content must be refused before anything is removed, so the file is
    // read back after the exception.
    writeFile(precious / "notes.txt", "keep me");
    EXPECT_THROW(tools::publish(src(), precious), tools::PublishError);
    EXPECT_EQ(readFile(precious / "notes.txt"), "keep me");

    // The target may also exist without being a folder at all.
    writeFile(dir.path() / "plain-file", "x");
    EXPECT_THROW(tools::publish(src(), dir.path() / "plain-file"), tools::PublishError);

    // An empty folder and a missing one (with missing parents) are fine.
    fs::create_directories(dir.path() / "empty");
    // The stamp comes from the content and not from the destination, so it equals that of the
    // fixture's first publish.
    EXPECT_EQ(tools::publish(src(), dir.path() / "empty").update, first.update);
    // With a trailing slash the path has an empty last component, and its parent is the storage
    // folder itself. The next check makes sure that the files still land directly in "storage".
    EXPECT_EQ(tools::publish(src(), dir.path() / "a" / "b" / "storage/").update, first.update);
    EXPECT_TRUE(fs::exists(dir.path() / "a" / "b" / "storage" / "convertcsv.json"));
}
