// The desktop gallery on real folders: PNG photos read back pixel for pixel, copied videos,
// the XDG user folders, and the failures a commit reports.
#include "MediaTools.h"

#include "engine/core/Log.h"
#include "engine/media/MediaGallery.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

using engine::GalleryImage;
using engine::MediaGallery;
using engine::SavePayload;
using namespace mediatest;
namespace fs = std::filesystem;

namespace {

// Turns the callback form of commit into a blocking call: get() sleeps until the handler has set
// the promise. No frame loop is stepped here, so the handler has to run without one. It must run
// exactly once: without a call this waits forever, and a second set_value would throw. The promise
// is captured by reference, which works because this function stays on the stack until the value
// arrives.
bool commitAndWait(MediaGallery& gallery, SavePayload payload) {
    std::promise<bool> promise;
    auto saved = promise.get_future();
    gallery.commit(std::move(payload), [&promise](bool ok) { promise.set_value(ok); });
    return saved.get();
}

// Sets environment variables for one scope and puts the old values back.
class EnvironmentGuard {
public:
    // A value of nullopt unsets the variable, which a program can tell apart from an empty one.
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first call for a name records the old value. A test that sets XDG_CONFIG_HOME
        // once per case therefore still gets back what was there before the test, not the previous
        // case's value.
        if (!_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            // The text is copied because the pointer from getenv may become invalid at the next
            // setenv or unsetenv.
            _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Names that did not exist before are removed again rather than left as empty strings.
    ~EnvironmentGuard() {
        for (auto& [name, value] : _saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> _saved;
};

// Returns the sorted entry names, since directory iteration has no defined order. A folder that
// does not exist gives an empty list instead of an exception, so a test then fails on the count.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Byte i is (i * 37 + 11) mod 256: 11, 48, 85 and so on, with i = 7 giving 270 - 256 = 14. As 37
// is odd, 256 consecutive bytes are distinct, so the 7x5x4 = 140 bytes of the largest image
// compared here show up swapped channels, rows or pixels.
GalleryImage testImage(int width, int height, int channels) {
    GalleryImage image{width, height, channels, {}};
    for (int i = 0; i < width * height * channels; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return image;
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// A photo lands as a PNG in the album folder; read back, it has exactly the given pixels.
TEST(MediaGallery, PhotosArePngFilesWithExactlyTheirPixels) {
    TempFolder folder;
    engine::LogCapture log;
    MediaGallery gallery;
    // The trailing slash is deliberate: the album path expected below has a single slash, so the
    // gallery has to normalise the folder it is given.
    gallery.setFolder(folder.path() + "/");
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        auto image = testImage(7, 5, channels);
        SavePayload payload;
        payload.addImage(image);
        ASSERT_TRUE(commitAndWait(gallery, std::move(payload)));
    }
    std::string album = folder / "VarnelAR";
    EXPECT_EQ(gallery.photoFolder(), album);
    auto names = filesIn(album);
    ASSERT_EQ(names.size(), 2u); // no temporary file is left behind
    for (const auto& name : names) {
        EXPECT_EQ(name.rfind("photo_", 0), 0u) << name;
        EXPECT_EQ(fs::path(name).extension(), ".png");
        EXPECT_TRUE(log.contains("MediaGallery: saved " + album + "/" + name));
        int w = 0, h = 0, n = 0;
        // The last argument 0 keeps the file's own channel count, which comes back in n. The
        // expected image is then rebuilt for that count, so it does not matter which of the two
        // photos sorts first.
        stbi_uc* pixels = stbi_load((album + "/" + name).c_str(), &w, &h, &n, 0);
        ASSERT_TRUE(pixels);
        ASSERT_EQ(w, 7);
        ASSERT_EQ(h, 5);
        auto expected = testImage(7, 5, n);
        EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), pixels));
        stbi_image_free(pixels);
    }
}

// Saving the same items again gives new names; an item already there is never touched.
TEST(MediaGallery, NothingIsEverOverwritten) {
    TempFolder folder;
    MediaGallery gallery;
    gallery.setFolder(folder.path());
    std::string video = folder / "recording_2024_05_01_14_03_59_123.mp4";
    writeFile(video, "video bytes");
    fs::create_directories(folder / "VarnelAR");
    std::string taken = folder / "VarnelAR/recording_2024_05_01_14_03_59_123.mp4";
    // The video's own name is occupied before the first commit, so the first copy has to become _1
    // and the second _2.
    writeFile(taken, "an older item");
    for (int i = 0; i < 2; ++i) {
        SavePayload payload;
        payload.addMedia(video);
        payload.addImage(testImage(2, 2, 3));
        ASSERT_TRUE(commitAndWait(gallery, std::move(payload)));
    }
    EXPECT_EQ(readFile(taken), "an older item");
    EXPECT_EQ(readFile(folder / "VarnelAR/recording_2024_05_01_14_03_59_123_1.mp4"), "video bytes");
    EXPECT_EQ(readFile(folder / "VarnelAR/recording_2024_05_01_14_03_59_123_2.mp4"), "video bytes");
    auto names = filesIn(folder / "VarnelAR");
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("photo_", 0) == 0; }),
              2);
    // Five entries: the older item, two copies of the video and two photos.
    EXPECT_EQ(names.size(), 5u);
    EXPECT_TRUE(fs::exists(video)); // the recording itself stays where it was
}

// Without an override the gallery is the user's pictures and videos folders, as
// user-dirs.dirs names them, else ~/Pictures and ~/Videos; each with its album folder.
TEST(MediaGallery, UserFoldersFollowTheXdgUserDirectories) {
    TempFolder home;
    // Declared after the temp folder and so destroyed before it: HOME is restored while the folder
    // it points to still exists.
    EnvironmentGuard environment;
    environment.set("HOME", home.path());
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    struct Case {
        const char* name;
        const char* configHome;       // relative to home; null: unset
        const char* file;             // user-dirs.dirs content; null: none
        std::string pictures, videos; // relative to home unless absolute
    };
    // The last case expects the defaults for both folders: a pictures entry naming home itself and
    // a videos entry without quotes are both ignored. In the third case the pictures entry is
    // missing, so only that folder falls back.
    const Case cases[] = {
        {"no file", nullptr, nullptr, "Pictures", "Videos"},
        {"names under $HOME", nullptr,
         "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Meine Filme\"\n",
         "Bilder", "Meine Filme"},
        {"absolute, in another config folder", "conf",
         "XDG_VIDEOS_DIR=\"/srv/media/videos\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "Pictures",
         "/srv/media/videos"},
        {"set to home itself or unquoted", nullptr,
         "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=$HOME/Videos2\n", "Pictures", "Videos"},
    };
    // One gallery serves all the cases, so it has to look at the environment and the file again
    // for each query; folders remembered from construction would fail from the second case on.
    MediaGallery gallery;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string config = home / (c.configHome ? c.configHome : ".config");
        // Both possible config folders are cleared, so that a case cannot pick up the file written
        // by the one before it.
        fs::remove_all(home / ".config");
        fs::remove_all(home / "conf");
        environment.set("XDG_CONFIG_HOME", c.configHome ? std::optional(config) : std::nullopt);
        if (c.file) {
            fs::create_directories(config);
            writeFile(config + "/user-dirs.dirs", c.file);
        }
        auto full = [&](const std::string& p) { return p[0] == '/' ? p : home / p; };
        EXPECT_EQ(gallery.photoFolder(), full(c.pictures) + "/VarnelAR");
        EXPECT_EQ(gallery.videoFolder(), full(c.videos) + "/VarnelAR");
        // An album name given by the caller replaces VarnelAR as the last folder.
        EXPECT_EQ(gallery.videoFolder("Trips"), full(c.videos) + "/Trips");
    }
    // A commit really goes there, album folders made as needed.
    fs::remove_all(home / ".config");
    // With no config file left, the photo must land in the default Pictures folder, which nothing
    // has created so far.
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    SavePayload payload;
    payload.addImage(testImage(1, 1, 4));
    ASSERT_TRUE(commitAndWait(gallery, std::move(payload)));
    EXPECT_EQ(filesIn(home / "Pictures/VarnelAR").size(), 1u);
}

// Every failing commit is false with a warning that says what failed.
TEST(MediaGallery, FailedItemsMakeTheCommitFalse) {
    TempFolder folder;
    std::string aFile = folder / "a-file";
    writeFile(aFile, "x");
    struct Case {
        const char* name;
        std::string galleryFolder;
        std::function<void(SavePayload&)> fill;
        std::string warning;
    };
    // The bad image claims 4x4 pixels of 4 channels, which needs 64 bytes, but holds 10. In the
    // last case the gallery folder is a regular file, so no directory can be made beneath it,
    // whatever the user's rights.
    const Case cases[] = {
        {"empty payload", folder.path(), [](SavePayload&) {},
         "MediaGallery: nothing to save: the payload holds no item"},
        {"missing video", folder.path(),
         [&](SavePayload& p) { p.addMedia(folder / "missing.mp4"); },
         "MediaGallery: cannot save the video " + (folder / "missing.mp4") +
             ": there is no video file " + (folder / "missing.mp4")},
        {"pixels do not match the size", folder.path(),
         [](SavePayload& p) {
             p.addImage(GalleryImage{4, 4, 4, std::vector<std::uint8_t>(10)});
         },
         "MediaGallery: cannot save a photo: the image is not 4x4 pixels of 3 or 4 channels"},
        {"gallery folder cannot be made", aFile,
         [](SavePayload& p) { p.addImage(testImage(2, 2, 4)); },
         "MediaGallery: cannot save a photo: cannot create the folder " + aFile + "/VarnelAR"},
    };
    MediaGallery gallery;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case, so that the count below covers this commit alone.
        engine::LogCapture log;
        gallery.setFolder(c.galleryFolder);
        SavePayload payload;
        c.fill(payload);
        EXPECT_FALSE(commitAndWait(gallery, std::move(payload)));
        ASSERT_EQ(log.warnings().size(), 1u);
        // Only the beginning is compared, which leaves room for further detail after it. A warning
        // shorter than expected still fails, since substr stops at its end.
        EXPECT_EQ(log.warnings()[0].substr(0, c.warning.size()), c.warning);
    }
    // A payload with one good and one bad item: false, and the good one is saved.
    gallery.setFolder(folder.path());
    // The good item comes first and the bad one second; the result covers the payload as a whole,
    // not just its last item.
    SavePayload mixed;
    mixed.addImage(testImage(2, 2, 4));
    mixed.addMedia(folder / "missing.mp4");
    EXPECT_FALSE(commitAndWait(gallery, std::move(mixed)));
    EXPECT_EQ(filesIn(folder / "VarnelAR").size(), 1u);
}

// Commits still queued when the gallery goes away are finished first, handlers included.
TEST(MediaGallery, DestroyingTheGalleryFinishesItsCommits) {
    TempFolder folder;
    // Declared outside the inner scope because the handlers write to it until the gallery's
    // destructor has returned. It is read only after that, which is why the test needs no waiting
    // of its own.
    int saved = 0;
    {
        MediaGallery gallery;
        gallery.setFolder(folder.path());
        for (int i = 0; i < 3; ++i) {
            SavePayload payload;
            payload.addImage(testImage(64, 64, 4));
            gallery.commit(std::move(payload), [&saved](bool ok) { saved += ok; });
        }
    }
    EXPECT_EQ(saved, 3);
    EXPECT_EQ(filesIn(folder / "VarnelAR").size(), 3u);
}
