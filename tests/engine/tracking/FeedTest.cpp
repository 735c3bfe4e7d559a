// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

#include "Pages.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace tracking_test;
using engine::LogCapture;

namespace {

// The path runs from -30 at frame 0 to 30 at the last frame, so neighbouring frames differ and a
// test can tell them apart by their pixels. It needs at least two frames: with one, both keys
// would fall on frame 0.
SyntheticPageSettings small(std::uint32_t seed, int frames = 4) {
    auto s = scene({page("m0", marker(0), {0, 0})}, {key(0, {-30, 0}), key(frames - 1, {30, 0})},
                   frames, seed);
    s.width = 320;
    // Tests below rely on 320x240 as literals, in pixel indices, the video writer's size and the
    // expected intrinsics. Change them together.
    s.height = 240;
    return s;
}

// Reads until read() returns false and gives the count. It expects numbers to run 0, 1, 2 without
// gaps, so it suits neither a looping feed, which would never end, nor a sequence with missing
// files. Frames are appended to out, which is not cleared first.
int readAll(CameraFeed& feed, std::vector<CameraFrame>* out = nullptr) {
    CameraFrame f;
    int n = 0;
    while (feed.read(f)) {
        EXPECT_EQ(f.number, n);
        if (out) out->push_back(f);
        ++n;
    }
    return n;
}

} // namespace

TEST(CameraFeeds, SyntheticPageIsRepeatableBySeedAndItsTruthIsInView) {
    // Two feeds share seed 3 and the third differs in the seed alone, so equal pixels show
    // repeatability and unequal ones show that the seed matters.
    SyntheticPageFeed a(small(3)), b(small(3)), c(small(4));
    EXPECT_EQ(a.render(2).image->pixels, b.render(2).image->pixels);
    EXPECT_NE(a.render(2).image->pixels, c.render(2).image->pixels);
    EXPECT_NE(a.render(1).image->pixels, a.render(2).image->pixels);
    auto t = a.truth(1);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].name, "m0");
    EXPECT_FLOAT_EQ(t[0].visible, 1.f);
    // Top-left, top-right, bottom-right, bottom-left as seen: clockwise on screen.
    EXPECT_LT(t[0].corners[0].x, t[0].corners[1].x);
    // Image y grows downwards, so the top-right corner has the smaller y.
    EXPECT_LT(t[0].corners[1].y, t[0].corners[2].y);
    EXPECT_GT(t[0].corners[2].x, t[0].corners[3].x);
    // The printed page's centre shows the marker's centre colour (before noise and light).
    SyntheticPageSettings s = small(3);
    // With noise, blur and lighting off, the colour at the page's centre can be held against the
    // marker's own pixel.
    s.noise = 0;
    s.blur = 0;
    s.lighting = 0;
    SyntheticPageFeed clean(s);
    const auto corners = clean.truth(0)[0].corners;
    // The mean of the four corners stands for the page's centre; that is exact without perspective
    // and close enough under a mild one.
    const glm::vec2 centre = 0.25f * (corners[0] + corners[1] + corners[2] + corners[3]);
    const auto frame = clean.render(0);
    const auto& m = marker(0);
    // Pixels are stored row by row with three bytes each. A centre at (160, 120) in the 320 wide
    // frame starts at byte (120 * 320 + 160) * 3 = 115680.
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(
            frame.image
                ->pixels[(std::size_t(std::lround(centre.y)) * 320 + std::lround(centre.x)) * 3 +
                         ch],
            m.pixels[(std::size_t(m.height / 2) * m.width + m.width / 2) * 3 + ch], 40);
}

TEST(CameraFeeds, SyntheticPageReadsEveryFrameInOrderAsRenderDrawsIt) {
    struct Case {
        const char* name;
        int frames;
        bool loop;
        int reads;      // then one more read: false unless looping
        int pauseEvery; // a pause lets the drawing threads fill every slot ahead; 0: none
    };
    // The looping cases read past the end of the path: 11 reads of 4 frames go round twice and
    // then three frames further.
    for (const Case& c : std::vector<Case>{
             {"plain", 6, false, 6, 0},
             {"plain, reader pausing", 9, false, 9, 2},
             {"looping", 4, true, 11, 0},
             {"looping, reader pausing", 3, true, 10, 3},
         }) {
        SyntheticPageSettings s = small(7, c.frames);
        s.loop = c.loop;
        // The reference has the same settings but is never read, just rendered, so it gives the
        // expected frames independently of the drawing ahead that read() involves.
        SyntheticPageFeed feed(s), reference(s);
        for (int i = 0; i < c.reads; ++i) {
            // Testing pauseEvery first also keeps the modulo from dividing by zero. With 2, the
            // pauses come before reads 0, 2, 4 and so on.
            if (c.pauseEvery && i % c.pauseEvery == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            CameraFrame f;
            ASSERT_TRUE(feed.read(f)) << c.name << " " << i;
            // On a looping feed the number goes on counting while picture and time go round: with
            // 4 frames, read 9 has number 9 but the pixels and time of frame 1.
            const CameraFrame expected = reference.render(i % c.frames);
            EXPECT_EQ(f.number, i) << c.name;
            EXPECT_DOUBLE_EQ(f.time, expected.time) << c.name << " " << i;
            EXPECT_EQ(f.image->pixels, expected.image->pixels) << c.name << " " << i;
        }
        CameraFrame f;
        // Checked before the extra read: a feed that does not loop must stop being live as soon as
        // its last frame is handed out, not after a read has failed.
        EXPECT_EQ(feed.live(), c.loop) << c.name;
        EXPECT_EQ(feed.read(f), c.loop) << c.name;
        if (c.loop) {
            EXPECT_EQ(f.number, c.reads) << c.name;
        }
        // Drawing ahead leaves rendering and the truth of any frame as they were.
        EXPECT_EQ(feed.render(1).image->pixels, reference.render(1).image->pixels) << c.name;
        EXPECT_EQ(feed.truth(1)[0].corners, reference.truth(1)[0].corners) << c.name;
    }
}

// As a camera, without waiting on the clock: at a rate so slow that no second frame is ever due,
// and so fast that every read is late and skips frames.
TEST(CameraFeeds, SyntheticPageAsACameraGivesTheFrameWhoseTimeHasComeAsDrawn) {
    SyntheticPageSettings s = small(9, 5);
    s.loop = true;
    s.asCamera = true;
    // Built before fps is changed below, so its frame times do not match the feeds under test; use
    // its pixels alone.
    const SyntheticPageFeed reference(s);
    {
        // One frame per million seconds: frame 0 is due at once, frame 1 days later.
        s.fps = 1e-6;
        SyntheticPageFeed slow(s);
        CameraFrame f;
        ASSERT_TRUE(slow.read(f));
        EXPECT_EQ(f.number, 0);
        EXPECT_EQ(f.image->pixels, reference.render(0).image->pixels);
        // For a camera, false from read() can mean "nothing yet" as well as "ended"; live() tells
        // the two apart.
        EXPECT_FALSE(slow.read(f)) << "the next frame is not due";
        EXPECT_TRUE(slow.live());
    }
    {
        s.fps = 1e6; // a frame a microsecond; comparing the pixels takes far longer
        SyntheticPageFeed fast(s);
        int last = -1;
        for (int i = 0; i < 20; ++i) {
            CameraFrame f;
            ASSERT_TRUE(fast.read(f));
            // The first read has no predecessor to compare with. After that at least one frame
            // must be skipped: if the last was 10, the next is 12 or later.
            if (i > 0) {
                EXPECT_GT(f.number, last + 1) << "a late reader misses frames";
            }
            // Unlike the looping feed that is not a camera, time follows the running number here
            // and does not go round: frame 2500 is at 0.0025 s.
            EXPECT_DOUBLE_EQ(f.time, f.number / s.fps);
            // The kept frames go round the path: the same pixels as drawing that frame.
            EXPECT_EQ(f.image->pixels, reference.render(f.number % 5).image->pixels) << i;
            last = f.number;
        }
    }
    {
        s.loop = false; // the last frame is due at once, and then the feed has ended
        s.fps = 1e9;
        SyntheticPageFeed once(s);
        CameraFrame f;
        ASSERT_TRUE(once.read(f));
        // Five frames at this rate last a few nanoseconds, so the very first read skips 0 to 3 and
        // gives the last one.
        EXPECT_EQ(f.number, 4);
        EXPECT_FALSE(once.read(f));
        EXPECT_FALSE(once.live());
    }
}

TEST(CameraFeeds, SyntheticPageDestroyedMidRunStopsDrawing) {
    // At full size, so that frames are still being drawn when the feed goes.
    SyntheticPageSettings s = small(8, 40);
    s.width = 1280;
    s.height = 720;
    const SyntheticPageFeed reference(s);
    // Zero reads covers a feed destroyed before anyone has taken a frame from it.
    for (int reads : {0, 1, 3}) {
        auto feed = std::make_unique<SyntheticPageFeed>(s);
        for (int i = 0; i < reads; ++i) {
            CameraFrame f;
            ASSERT_TRUE(feed->read(f));
            EXPECT_EQ(f.image->pixels, reference.render(i).image->pixels) << reads;
        }
        EXPECT_TRUE(feed->live());
        // This is the step under test. No expectation follows it; a destructor that fails to stop
        // the drawing would show as a hang or a crash.
        feed.reset();
    }
}

TEST(CameraFeeds, ImageSequenceFromZeroOrOneAndVideoFileDeliverEveryFrameThenEnd) {
    TempDir dir;
    SyntheticPageFeed synthetic(small(5, 5));
    ASSERT_TRUE(synthetic.writeTo(dir / "seq"));
    // Lives to the end of the test, so the check for no warnings covers all three feeds opened
    // below.
    LogCapture log;
    // The slash binds tighter than the plus: the path is joined first and the kind is then put in
    // front of it.
    auto frames = CameraFeed::open("frames:" + dir / "seq/%05d.png");
    EXPECT_TRUE(frames->live());
    EXPECT_EQ(frames->width(), 320);
    std::vector<CameraFrame> got;
    EXPECT_EQ(readAll(*frames, &got), 5);
    EXPECT_FALSE(frames->live());
    // PNG is lossless, so the pixels must match exactly; for the JPEG and video frames below just
    // the count is checked.
    EXPECT_EQ(got[3].image->pixels, synthetic.render(3).image->pixels);
    // A sequence is timed at 30 frames per second: 3 / 30 = 0.1 s.
    EXPECT_NEAR(got[3].time, 0.1, 1e-9);

    std::filesystem::create_directories(dir / "one");
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(writeImageFile(dir / ("one/f" + std::to_string(i) + ".jpg"),
                                   *synthetic.render(i).image));
    // The files start at f1, yet readAll still expects frame numbers from 0.
    auto fromOne = CameraFeed::openFrames(dir / "one/f%d.jpg");
    EXPECT_EQ(readAll(*fromOne), 3);

    {
        // The writer's scope ends before the clip is opened, because its destructor finishes and
        // closes the file.
        cv::VideoWriter writer(dir / "clip.avi", cv::CAP_FFMPEG,
                               cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(320, 240));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 5; ++i) {
            // The frame is kept in a variable because img and the matrix below refer to its pixels
            // without owning them.
            const CameraFrame frame = synthetic.render(i);
            const auto& img = *frame.image;
            // cv::Mat wraps the pixels without copying and takes a non-const pointer; the
            // conversion only reads from it. OpenCV's writer expects BGR, hence the second matrix.
            cv::Mat rgb(img.height, img.width, CV_8UC3,
                        const_cast<std::uint8_t*>(img.pixels.data())),
                bgr;
            cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
            writer.write(bgr);
        }
    }
    auto video = CameraFeed::open("video:" + dir / "clip.avi");
    EXPECT_TRUE(video->live());
    EXPECT_EQ(video->width(), 320);
    EXPECT_EQ(readAll(*video, &got), 5);
    EXPECT_FALSE(video->live());
    EXPECT_TRUE(log.warnings().empty());
    EXPECT_NEAR(video->intrinsics().fy, Intrinsics::fromFieldOfView(320, 240).fy, 1e-3);
}

TEST(CameraFeeds, FeedsThatCannotOpenWarnOnceAndDeliverNothing) {
    TempDir dir;
    { std::ofstream(dir / "garbage.mp4") << "no video in here"; }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"video:" + dir / "missing.mp4", "Camera feed cannot be opened: " + dir / "missing.mp4"},
        {"video:" + dir / "garbage.mp4", "Camera feed cannot be opened: " + dir / "garbage.mp4"},
        {"frames:" + dir / "none/%05d.png",
         "Camera feed cannot be opened: " + dir / "none/%05d.png"},
        {"frames:" + dir / "%s.png", "Camera feed pattern needs exactly one %d: " + dir / "%s.png"},
        {"v4l2:/dev/no-such-camera", "Camera feed cannot be opened: /dev/no-such-camera"},
        {"tape:reel", "Camera feed kind not known: tape:reel"},
    };
    for (const auto& [source, warning] : cases) {
        // A fresh capture for each source, made before open(), so that earlier cases cannot add to
        // its warnings.
        LogCapture log;
        auto feed = CameraFeed::open(source);
        // A failed open still gives a feed object, one that is not live, so callers need no null
        // check.
        ASSERT_NE(feed, nullptr);
        EXPECT_FALSE(feed->live()) << source;
        CameraFrame f;
        EXPECT_FALSE(feed->read(f));
        // The second read shows that trying again does not repeat the warning: the list below must
        // hold exactly one.
        EXPECT_FALSE(feed->read(f));
        EXPECT_EQ(log.warnings(), std::vector<std::string>{warning}) << source;
    }
}

TEST(CameraFeeds, SequenceWithAnUndecodableFrameEndsThereWithOneWarning) {
    TempDir dir;
    // Two good frames, 00000 and 00001, so the broken file written below is the third in the
    // sequence.
    SyntheticPageFeed synthetic(small(6, 2));
    ASSERT_TRUE(synthetic.writeTo(dir.path.string()));
    { std::ofstream(dir / "00002.png") << "truncated"; }
    LogCapture log;
    auto feed = CameraFeed::openFrames(dir / "%05d.png");
    EXPECT_EQ(readAll(*feed), 2);
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Camera feed frame does not decode, feed ends: " +
                                       dir / "00002.png"});
}

TEST(Intrinsics, ParseAndDefaultFromFieldOfView) {
    // The order is fx, fy, cx, cy.
    auto k = Intrinsics::parse("800,810.5,320,240");
    ASSERT_TRUE(k);
    EXPECT_FLOAT_EQ(k->fy, 810.5f);
    EXPECT_FLOAT_EQ(k->cy, 240.f);
    // In turn: empty, too few values, too many, a zero focal length, not numbers, an empty field,
    // trailing characters, and a NaN, which number parsers may accept.
    for (const char* bad : {"", "800,800,320", "800,800,320,240,1", "0,800,320,240", "a,b,c,d",
                            "800,,320,240", "800,800,320,240x", "nan,800,1,1"})
        EXPECT_FALSE(Intrinsics::parse(bad)) << bad;
    // The angle is the vertical one: fy = 360 / tan(30°), about 623.5. The centre is (1280 - 1) /
    // 2 = 639.5, as pixel centres lie on whole coordinates.
    Intrinsics d = Intrinsics::fromFieldOfView(1280, 720, 60);
    EXPECT_NEAR(d.fy, 360 / std::tan(30 * 3.14159265 / 180), 1e-3);
    EXPECT_FLOAT_EQ(d.cx, 639.5f);
    EXPECT_NEAR(d.verticalFovDegrees(720), 60, 1e-4);
}

// Missing frames inside a sequence are skipped with a warning each, keeping their numbers and
// times unused; the end of the files is the end of the feed, silently.
TEST(CameraFeeds, SequenceWithMissingFramesSkipsThemAndGoesOn) {
    TempDir dir;
    SyntheticPageFeed synthetic(small(2, 8));
    ASSERT_TRUE(synthetic.writeTo(dir.path.string()));
    std::filesystem::remove(dir / "00002.png");
    std::filesystem::remove(dir / "00005.png");
    std::filesystem::remove(dir / "00006.png");
    LogCapture log;
    auto feed = CameraFeed::openFrames(dir / "%05d.png");
    std::vector<int> numbers;
    CameraFrame f;
    // Not readAll, which would fail at the first gap in the numbers.
    while (feed->read(f)) {
        numbers.push_back(f.number);
        EXPECT_DOUBLE_EQ(f.time, f.number / 30.0);
    }
    // Frame 7 shows that a gap of two files in a row is crossed as well.
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 3, 4, 7}));
    EXPECT_FALSE(feed->live());
    EXPECT_EQ(log.warnings(), (std::vector<std::string>{
                                  "Camera feed frame is missing, skipped: " + dir / "00002.png",
                                  "Camera feed frame is missing, skipped: " + dir / "00005.png",
                                  "Camera feed frame is missing, skipped: " + dir / "00006.png"}));
}

// A marker far larger than a page needs is read at a reduced size, the same picture.
TEST(ImageFiles, AReadWithALimitGivesThePictureNoLargerThanTheLimit) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("varnelar-reduced-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    RgbImage wide{4500, 900, std::vector<std::uint8_t>(std::size_t(4500) * 900 * 3)};
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x) {
            std::uint8_t* p = &wide.pixels[(std::size_t(y) * wide.width + x) * 3];
            p[0] = x < wide.width / 2 ? 220 : 20; // left half red, right half blue
            p[2] = x < wide.width / 2 ? 20 : 220;
            p[1] = 90;
        }
    const std::string path = (folder / "wide.jpg").string();
    ASSERT_TRUE(writeImageFile(path, wide));
    // The limit applies to the longer side and the shape is kept: 900 * 2048 / 4500 = 409.6, so
    // 410, with one pixel allowed for rounding. A limit above the picture's size does not enlarge
    // it.
    const struct {
        int limit, width, height;
    } cases[] = {{1000, 1000, 200}, {2048, 2048, 410}, {8000, 4500, 900}};
    for (const auto& c : cases) {
        auto image = readImageFile(path, c.limit);
        ASSERT_TRUE(image) << c.limit;
        EXPECT_EQ(image->width, c.width) << c.limit;
        EXPECT_NEAR(image->height, c.height, 1) << c.limit;
        // Samples the middle row at a quarter and three quarters of the width, well away from the
        // colour edge, where scaling and JPEG mix the halves. At 1000x200 these are x = 250 and x
        // = 750.
        const std::uint8_t* left =
            &image->pixels[(std::size_t(image->height / 2) * image->width + image->width / 4) * 3];
        const std::uint8_t* right = left + std::size_t(image->width / 2) * 3;
        // The written value is 220, which leaves 40 for JPEG loss; swapped red and blue would give
        // about 20 and fail.
        EXPECT_GT(left[0], 180) << c.limit;
        EXPECT_GT(right[2], 180) << c.limit;
    }
    EXPECT_FALSE(readImageFile((folder / "missing.jpg").string(), 1000));
    std::filesystem::remove_all(folder);
}
