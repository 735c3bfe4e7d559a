/*
 * Draws a made-up camera feed: printed pages on a cluttered table, seen by a camera that eases
 * from key to key, with blur, drifting light and noise. The pictures and their true marker corners
 * come from the same frame-to-pose and page-to-table transforms, so the truth fits the pixels.
 * After construction the scene is left unchanged, which lets several threads draw different frames
 * at once. Reading goes one of two ways: in order through a small pool that draws ahead, or by the
 * wall clock from a set of frames drawn beforehand. Two further functions draw sample images from
 * a seed, one of sharp shapes and words and one of soft blobs.
 */
#include "engine/core/Log.h"
#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/vision/Vision.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace engine::tracking::vision {

namespace {

// The pictures drawn from a seed must be the same on every machine, so every random number is
// drawn in a statement of its own: the compiler picks the order of a call's arguments (GCC takes
// the last first on x86-64, the first first on AArch64). The order below is the x86-64 one, in
// which the pictures were made and the tracker's aims set.
cv::Point drawPoint(cv::RNG& rng, int xLo, int xHi, int yLo, int yHi) {
    const int y = rng.uniform(yLo, yHi);
    const int x = rng.uniform(xLo, xHi);
    return {x, y};
}

// Each pair is a half-open range for one channel, so {0, 255} gives 0 to 254. The last channel is
// drawn first; changing that order changes all the pictures made from a seed.
cv::Scalar drawColour(cv::RNG& rng, cv::Vec2i c0, cv::Vec2i c1, cv::Vec2i c2) {
    const int v2 = rng.uniform(c2[0], c2[1]);
    const int v1 = rng.uniform(c1[0], c1[1]);
    const int v0 = rng.uniform(c0[0], c0[1]);
    return cv::Scalar(v0, v1, v2);
}

constexpr float TableSize = 2400; // mm, square, centred on the origin
// 2400 mm over 1536 pixels makes one table pixel 1.5625 mm wide.
constexpr int TablePixels = 1536;

// Every draw advances the one generator, so adding, removing or moving a draw changes all that is
// drawn after it for the same seed.
cv::Mat drawTable(std::uint32_t seed) {
    cv::RNG rng(seed * 2654435761u + 17);
    cv::Mat table(TablePixels, TablePixels, CV_8UC3, cv::Scalar(70, 100, 140));
    // Wood grain: long wavy strokes in nearby tones.
    for (int i = 0; i < 900; ++i) {
        int y = rng.uniform(0, TablePixels);
        int shade = rng.uniform(-35, 35);
        // One shade is added to all three channels, so the strokes differ in brightness more than
        // in hue. The values stay between 35 and 174 and are never cut off.
        cv::Scalar c(70 + shade, 100 + shade, 140 + shade);
        std::vector<cv::Point> line;
        // Declarators in one statement are evaluated left to right, so phase is drawn before amp
        // with any compiler.
        double phase = rng.uniform(0.0, 6.28), amp = rng.uniform(2.0, 9.0);
        // The stroke starts and ends 20 pixels outside the picture, so its ends do not show. At
        // 0.01 radians a pixel one wave is about 628 pixels long, or some two and a half waves
        // across the table.
        for (int x = -20; x <= TablePixels + 20; x += 16)
            line.emplace_back(x, y + static_cast<int>(amp * std::sin(phase + x * 0.01)));
        cv::polylines(table, line, false, c, rng.uniform(1, 4), cv::LINE_AA);
    }
    // Clutter: cups, coins, scraps of paper, so that the table has corners of its own.
    for (int i = 0; i < 160; ++i) {
        const cv::Point p = drawPoint(rng, 0, TablePixels, 0, TablePixels);
        const cv::Scalar c = drawColour(rng, {0, 255}, {0, 255}, {0, 255});
        // The upper bound is excluded: 0, 1 and 2 come up, and 2 falls to the default case.
        switch (rng.uniform(0, 3)) {
        case 0: {
            const bool filled = rng.uniform(0, 2);
            const int radius = rng.uniform(4, 30);
            cv::circle(table, p, radius, c, filled ? -1 : 3, cv::LINE_AA);
            break;
        }
        case 1: {
            const int angle = rng.uniform(0, 180);
            // The height is drawn before the width, though the size takes them the other way
            // round; the sequence is part of what a seed means.
            const int h = rng.uniform(10, 70);
            const int w = rng.uniform(10, 70);
            cv::RotatedRect r(p, cv::Size2f(w, h), angle);
            cv::Point2f v[4];
            r.points(v);
            std::vector<cv::Point> pts(v, v + 4);
            cv::fillConvexPoly(table, pts, c, cv::LINE_AA);
            break;
        }
        default: {
            const double scale = rng.uniform(0.4, 1.5);
            const int number = rng.uniform(10, 99999);
            cv::putText(table, std::to_string(number), p, cv::FONT_HERSHEY_SIMPLEX, scale, c, 2,
                        cv::LINE_AA);
        }
        }
    }
    cv::Mat noise(table.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::add(table, noise, table);
    cv::GaussianBlur(table, table, cv::Size(3, 3), 0.8);
    return table;
}

// The table is the plane Z = 0, so the third column of R drops out and K * [r1 r2 t] takes (X, Y,
// 1) in mm straight to homogeneous image pixels.
cv::Matx33d homographyOf(const cv::Matx33d& K, const cv::Matx33d& R, const cv::Vec3d& t) {
    cv::Matx33d Rt(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
    return K * Rt;
}

// Smoothstep for t from 0 to 1: the slope is zero at both ends, so the camera comes to rest at
// each key. A quarter of the way in time, ease(0.25) = 0.0625 * 2.5 = 0.156 of the way in space.
double ease(double t) {
    return t * t * (3 - 2 * t);
}

// Whole coordinates are pixel centres, so the outer edges lie half a pixel further out. The order
// is top left, top right, bottom right, bottom left; the margin directions in render() rely on it.
std::array<cv::Point2d, 4> imageCorners(int w, int h) {
    return {cv::Point2d(-0.5, -0.5), cv::Point2d(w - 0.5, -0.5), cv::Point2d(w - 0.5, h - 0.5),
            cv::Point2d(-0.5, h - 0.5)};
}

// The division is by depth up to scale: a point behind the camera comes out mirrored and not as an
// error, so callers test with inFront() first or discard the result.
cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p) {
    cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
    return {v[0] / v[2], v[1] / v[2]};
}

// Draws frames first, first+1, ... up to end on worker threads, never more than its slots ahead
// of the reader, so that the reader's next frame is mostly ready when it is asked for. Frame n
// lives in slot n % slots until it is taken.
class FramesAhead {
public:
    using Draw = std::function<CameraFrame(int)>;

    // Two slots more than workers let finished frames wait while every worker is busy. The slots
    // are never resized afterwards, and the threads start in the body, when all members exist.
    FramesAhead(Draw draw, int first, int end, int workers)
        : _draw(std::move(draw)), _next(first), _claimed(first), _end(end),
          _slots(static_cast<std::size_t>(workers) + 2) {
        for (int i = 0; i < workers; ++i)
            _workers.emplace_back([this] { work(); });
    }
    // Waits for the frames being drawn, at most one per worker.
    ~FramesAhead() {
        {
            // Set under the lock, so that a worker between testing its condition and going to
            // sleep cannot miss the wake-up.
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _claimable.notify_all();
        for (auto& w : _workers)
            w.join();
    }

    // The next frame in order (the reader must not ask past end); a drawing error is thrown here.
    CameraFrame take() {
        std::unique_lock lock(_mutex);
        Slot& slot = _slots[index(_next)];
        _drawn.wait(lock, [&] { return slot.number == _next; });
        // Leaves an empty slot numbered -1 behind. Together with the step of _next this opens room
        // for exactly one more claim, which is why waking one worker is enough.
        Slot out = std::exchange(slot, Slot{});
        ++_next;
        lock.unlock();
        _claimable.notify_one();
        // _next has already moved on, so after a failed frame the following call returns the frame
        // after it.
        if (out.error) std::rethrow_exception(out.error);
        return std::move(out.frame);
    }

private:
    struct Slot {
        int number = -1;
        CameraFrame frame;
        std::exception_ptr error;
    };

    std::size_t index(int n) const { return static_cast<std::size_t>(n) % _slots.size(); }

    void work() {
        std::unique_lock lock(_mutex);
        for (;;) {
            // The window keeps two undelivered frames out of one slot. With 5 slots and _next at
            // 7, frames 7 to 11 may be claimed and land in slots 2, 3, 4, 0 and 1; frame 12 would
            // share slot 2 with frame 7 and must wait until that is taken.
            _claimable.wait(lock, [&] {
                return _stop ||
                       (_claimed < _end && _claimed - _next < static_cast<int>(_slots.size()));
            });
            if (_stop) return;
            Slot drawn;
            // Claimed under the lock, so no two workers draw the same frame; the drawing itself
            // runs unlocked, or the workers would take turns.
            drawn.number = _claimed++;
            lock.unlock();
            try {
                drawn.frame = _draw(drawn.number);
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it travels in
                // the slot to the reader.
                drawn.error = std::current_exception();
            }
            lock.lock();
            // Frames may finish out of order. The slot is known to be free because of the claim
            // window, and the reader waits for its own number.
            _slots[index(drawn.number)] = std::move(drawn);
            _drawn.notify_one(); // only the reader waits for drawn frames
        }
    }

    // Called from several workers at the same time without the lock, so it must not change shared
    // state.
    const Draw _draw;
    std::mutex _mutex;
    std::condition_variable _claimable, _drawn;
    int _next, _claimed; // the reader's next frame; the next frame no worker has taken on
    const int _end;
    bool _stop = false;
    std::vector<Slot> _slots;
    std::vector<std::thread> _workers;
};

// Enough drawing threads to keep ahead of a 60 Hz reader at 1280x720.
int drawingThreads() {
    // hardware_concurrency() may return 0 when it does not know; the clamp then still gives one
    // thread. Two cores give 1, four or more give 3.
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 3);
}

// World coordinates are millimetres with the table at Z = 0 and Y up the table; camera coordinates
// have x right, y down and z forward. The position in the feed belongs to the reading thread,
// while drawing threads use just the settings, table, markers and K, which must stay as the
// constructor left them.
class Page final : public PageCore {
public:
    SyntheticPageSettings s;
    cv::Mat table;
    // Runs parallel to s.pages: markers[i] is the picture printed on page i.
    std::vector<cv::Mat> markers; // BGR
    cv::Matx33d K;
    // Number of the next frame to hand out; it goes on counting when a looping path starts over.
    int next = 0;
    std::unique_ptr<FramesAhead> ahead;            // from the first read() on
    std::vector<CameraFrame> kept;                 // asCamera: every frame of the path
    std::chrono::steady_clock::time_point started; // asCamera: of the first read

    // The frame after the last: a looping path never ends.
    int end() const { return s.loop ? (s.frames > 0 ? INT_MAX : 0) : s.frames; }

    // Takes world to camera coordinates: Xc = R * X + t.
    struct Pose {
        cv::Matx33d R;
        cv::Vec3d t;
    };

    // Depends on n and the settings alone, so any frame can be posed by itself. Before the first
    // key the camera stays at that key, from the last key on it stays there, and an empty path
    // gives the default key.
    Pose poseAt(int n) const {
        CameraKey key;
        if (!s.path.empty()) {
            key = s.path.front();
            if (n >= s.path.back().frame) key = s.path.back();
            for (std::size_t i = 0; i + 1 < s.path.size(); ++i) {
                const auto &a = s.path[i], &b = s.path[i + 1];
                // Half-open, so a frame on a key belongs to the stretch that starts there. Two
                // keys on the same frame span nothing, and the camera jumps from one to the other.
                if (n >= a.frame && n < b.frame) {
                    double u = ease(double(n - a.frame) / std::max(1, b.frame - a.frame));
                    key.position = a.position + float(u) * (b.position - a.position);
                    key.lookAt = a.lookAt + float(u) * (b.lookAt - a.lookAt);
                    key.roll = a.roll + float(u) * (b.roll - a.roll);
                }
            }
        }
        cv::Vec3d p(key.position.x, key.position.y, key.position.z);
        cv::Vec3d z = cv::normalize(cv::Vec3d(key.lookAt.x, key.lookAt.y, key.lookAt.z) - p);
        cv::Vec3d up(0, 1, 0);
        // Within about 8 degrees of the Y axis the cross product below would shrink towards zero
        // and leave the sideways direction undefined, so Z serves as up instead.
        if (std::abs(z.dot(up)) > 0.99) up = cv::Vec3d(0, 0, 1);
        // For a camera looking straight down, z = (0, 0, -1), this gives x = (1, 0, 0) and y = (0,
        // -1, 0): table right is image right and table up is image up.
        cv::Vec3d x = cv::normalize(z.cross(up));
        cv::Vec3d y = z.cross(x);
        double r = key.roll * CV_PI / 180, c = std::cos(r), sn = std::sin(r);
        cv::Vec3d xr = c * x + sn * y, yr = -sn * x + c * y;
        // The rows are the camera's axes in world coordinates. The translation -(R * p) then puts
        // the camera's own position at the origin.
        cv::Matx33d R(xr[0], xr[1], xr[2], yr[0], yr[1], yr[2], z[0], z[1], z[2]);
        return {R, -(R * p)};
    }

    // Marker pixel -> table mm.
    cv::Matx33d pageTransform(std::size_t i) const {
        const PrintedPage& pg = s.pages[i];
        const int w = markers[i].cols, h = markers[i].rows;
        // The scale comes from the width alone and the height follows from the picture's shape. A
        // 200 mm page of 400 pixels has 0.5 mm a pixel, and the centre of its first column lies at
        // -99.75 mm from the page's centre.
        const double mmPerPx = pg.width / w;
        double a = pg.rotation * CV_PI / 180, c = std::cos(a), sn = std::sin(a);
        // local (mm): x = (u + 0.5) * k - W/2, y = H/2 - (v + 0.5) * k
        cv::Matx33d L(mmPerPx, 0, 0.5 * mmPerPx - pg.width / 2, 0, -mmPerPx,
                      h * mmPerPx / 2 - 0.5 * mmPerPx, 0, 0, 1);
        cv::Matx33d Rz(c, -sn, pg.centre.x, sn, c, pg.centre.y, 0, 0, 1);
        return Rz * L;
    }

    cv::Matx33d worldToImage(int n) const {
        Pose pose = poseAt(n);
        return homographyOf(K, pose.R, pose.t);
    }

    // Tests the depth along the viewing axis, in mm. The limit of 1 also keeps the perspective
    // division away from zero.
    bool inFront(int n, cv::Point2d tablePoint) const {
        Pose pose = poseAt(n);
        cv::Vec3d c = pose.R * cv::Vec3d(tablePoint.x, tablePoint.y, 0) + pose.t;
        return c[2] > 1;
    }

    explicit Page(SyntheticPageSettings settings) : s(std::move(settings)) {
        table = drawTable(s.seed);
        // A page without a picture gets a white square, so the indices stay in step with s.pages
        // and no marker has zero columns to divide by.
        for (auto& page : s.pages)
            markers.push_back(page.image.empty() ? cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(255))
                                                 : detail::toBgr(page.image));
        Intrinsics k = Intrinsics::fromFieldOfView(s.width, s.height, s.verticalFov);
        K = cv::Matx33d(k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1);
    }

    ~Page() override {
        ahead.reset(); // its threads draw with this feed
    }

    bool read(CameraFrame& out) override {
        if (!live()) return false;
        if (s.asCamera) return readAsCamera(out);
        // The pool starts with the first read, so a feed used just for render(), truth() or
        // writeTo() starts no threads.
        if (!ahead)
            ahead = std::make_unique<FramesAhead>(
                [this](int n) {
                    // A looping feed repeats its pictures but not its numbers: with 100 frames,
                    // number 250 shows picture 50, and the number that render() set is replaced.
                    CameraFrame f = render(s.loop ? n % s.frames : n);
                    f.number = n;
                    return f;
                },
                next, end(), drawingThreads());
        out = ahead->take();
        ++next;
        return true;
    }
    bool readAsCamera(CameraFrame& out) {
        using Clock = std::chrono::steady_clock;
        // The first call blocks until the whole path is drawn; later calls just pick a frame by
        // the time that has passed.
        if (kept.empty()) {
            kept.resize(static_cast<std::size_t>(std::max(0, s.frames)));
            std::vector<std::thread> workers;
            const int count = drawingThreads();
            for (int w = 0; w < count; ++w)
                workers.emplace_back([&, w] {
                    // Worker w takes frames w, w + count, w + 2 * count and so on. No two write
                    // the same element and the vector already has its full size, so no lock is
                    // needed.
                    for (std::size_t n = w; n < kept.size(); n += count)
                        kept[n] = render(static_cast<int>(n));
                });
            for (auto& w : workers)
                w.join();
            if (kept.empty()) return false;
            // Started after the drawing, or the time spent on it would count as frames already
            // missed.
            started = Clock::now();
        }
        const double since = std::chrono::duration<double>(Clock::now() - started).count();
        // Limited before the conversion, since a double too large for int has no defined result.
        const int due = static_cast<int>(std::min(since * s.fps, double(INT_MAX - 1)));
        // Here false means that no new frame is due yet, not that the feed has ended; live() tells
        // the two apart.
        if (due < next) return false;
        // A late reader loses the frames in between, as with a real camera: at 30 fps, half a
        // second in, frame 15 is due even if 12 was next. The limit makes sure that the last frame
        // of a path without a loop is still delivered.
        next = std::min(due, end() - 1);
        out = kept[static_cast<std::size_t>(next) % kept.size()];
        out.number = next;
        out.time = next / s.fps;
        ++next;
        return true;
    }

    bool live() const override { return next < end(); }
    const SyntheticPageSettings& settings() const override { return s; }

    // Paints table, papers and prints, then blurs, then changes the light, then adds noise, so the
    // noise stays sharp as a sensor's would. The result depends on n and the scene only, whichever
    // thread draws it and in whatever order.
    CameraFrame render(int n) const override {
        const cv::Size size(s.width, s.height);
        const cv::Matx33d Hw = worldToImage(n);
        const double k = TableSize / TablePixels;
        // Table pixel to mm, with the same half-pixel shift and flipped y as pageTransform().
        cv::Matx33d T(k, 0, 0.5 * k - TableSize / 2, 0, -k, TableSize / 2 - 0.5 * k, 0, 0, 1);
        cv::Mat frame;
        cv::warpPerspective(table, frame, Hw * T, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                            cv::Scalar(40, 45, 50));
        const cv::Rect bounds(0, 0, s.width, s.height);
        for (std::size_t i = 0; i < s.pages.size(); ++i) {
            const PrintedPage& pg = s.pages[i];
            const cv::Matx33d P = pageTransform(i);
            const cv::Mat& m = markers[i];
            auto corners = imageCorners(m.cols, m.rows);
            bool front = true;
            for (auto c : corners)
                front = front && inFront(n, apply(P, c));
            // One corner behind the camera is enough to leave the page out, as its outline would
            // fold over in projection. truth() applies the same test. Pages are painted in list
            // order, later ones over earlier ones.
            if (!front) continue;
            // The paper: the marker's rectangle grown by the margin.
            const double mm = pg.width / m.cols;
            // The margin in marker pixels: 10 mm at 0.5 mm a pixel is 20.
            const double grow = pg.margin / mm;
            std::vector<cv::Point> paper;
            const cv::Point2d dirs[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int c = 0; c < 4; ++c) {
                cv::Point2d q = apply(Hw * P, corners[c] + dirs[c] * grow);
                // Fixed point with 4 fractional bits, matching the shift of 4 passed below: 100.3
                // becomes 1605 sixteenths. Whole pixels would make the paper's edge jitter as the
                // camera moves.
                paper.emplace_back(cvRound(q.x * 16), cvRound(q.y * 16));
            }
            cv::fillConvexPoly(frame, paper, cv::Scalar(236, 238, 240), cv::LINE_AA, 4);
            // The printed image, warped only over its bounding box.
            const cv::Matx33d H = Hw * P;
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (auto c : corners) {
                cv::Point2d q = apply(H, c);
                x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
                x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
            }
            // One spare pixel on each side for interpolation; the far corner of a Rect is
            // excluded, hence 2 there. Clipping to the frame can leave nothing, and such a page is
            // passed over.
            cv::Rect roi = cv::Rect(cv::Point(int(std::floor(x0)) - 1, int(std::floor(y0)) - 1),
                                    cv::Point(int(std::ceil(x1)) + 2, int(std::ceil(y1)) + 2)) &
                           bounds;
            if (roi.area() <= 0) continue;
            // The warp writes into a view with its own origin, so the projection is moved by the
            // corner of the box.
            cv::Matx33d shift(1, 0, -roi.x, 0, 1, -roi.y, 0, 0, 1);
            cv::Mat dst = frame(roi);
            // Transparent border: pixels of the box outside the print keep the paper and table
            // already painted there.
            cv::warpPerspective(m, dst, shift * H, roi.size(), cv::INTER_LINEAR,
                                cv::BORDER_TRANSPARENT);
        }
        // Blur grows with the picture's motion since the previous frame.
        double motion = 0;
        if (n > 0) {
            const cv::Matx33d Hp = worldToImage(n - 1);
            cv::Point2d c(s.width / 2.0, s.height / 2.0);
            // The table point now at the picture's centre; its distance from the centre under the
            // previous pose, in pixels, is the motion.
            cv::Point2d table = apply(Hw.inv(), c);
            motion = cv::norm(apply(Hp, table) - c);
        }
        // A motion of 10 pixels adds 0.4 to the blur, and the cap of 2.5 limits it during fast
        // moves.
        const double sigma = std::min(2.5, s.blur + 0.04 * motion);
        if (sigma > 0.05) cv::GaussianBlur(frame, frame, cv::Size(0, 0), sigma);
        const double phase = s.seed * 0.37;
        // Contrast and brightness drift with periods of 150 and 97 frames, which share no factor,
        // so the pair repeats only after 14550 frames. A lighting of 0.15 swings the gain by 15%
        // and the offset by 8 levels; 0 switches both off.
        const double gain = 1 + s.lighting * std::sin(phase + 2 * CV_PI * n / 150.0);
        const double offset = 8 * s.lighting / 0.15 * std::sin(phase * 1.7 + 2 * CV_PI * n / 97.0);
        cv::Mat noisy;
        // Signed 16 bits hold values below 0 and above 255 until the noise is in; the conversion
        // back to 8 bits cuts them off once, at the end.
        frame.convertTo(noisy, CV_16SC3, gain, offset);
        if (s.noise > 0) {
            // Seeded by frame, not carried on from the last one, so a frame has the same noise
            // when drawn alone or by another worker.
            cv::RNG rng(static_cast<std::uint64_t>(s.seed) * 1000003ull + n);
            cv::Mat noise(frame.size(), CV_16SC3);
            rng.fill(noise, cv::RNG::NORMAL, 0, s.noise);
            noisy += noise;
        }
        noisy.convertTo(frame, CV_8UC3);
        CameraFrame out;
        out.number = n;
        out.time = n / s.fps;
        out.image = std::make_shared<RgbImage>(detail::fromBgr(frame));
        return out;
    }

    // One entry per page, in page order, including pages out of view. Visibility is the share of
    // the marker's area inside the frame, so a marker half outside gets 0.5; pages lying over one
    // another are not taken into account.
    std::vector<MarkerTruth> truth(int n) const override {
        std::vector<MarkerTruth> out;
        const cv::Matx33d Hw = worldToImage(n);
        std::vector<cv::Point2f> frameQuad = {{-0.5f, -0.5f},
                                              {s.width - 0.5f, -0.5f},
                                              {s.width - 0.5f, s.height - 0.5f},
                                              {-0.5f, s.height - 0.5f}};
        for (std::size_t i = 0; i < s.pages.size(); ++i) {
            MarkerTruth t;
            t.name = s.pages[i].name;
            const cv::Matx33d P = pageTransform(i);
            auto corners = imageCorners(markers[i].cols, markers[i].rows);
            bool front = true;
            std::vector<cv::Point2f> quad;
            for (int c = 0; c < 4; ++c) {
                front = front && inFront(n, apply(P, corners[c]));
                cv::Point2d q = apply(Hw * P, corners[c]);
                t.corners[c] = glm::vec2(float(q.x), float(q.y));
                quad.emplace_back(float(q.x), float(q.y));
            }
            if (front) {
                double area = std::abs(cv::contourArea(quad));
                std::vector<cv::Point2f> inter;
                double common = area > 0 ? cv::intersectConvexConvex(quad, frameQuad, inter) : 0;
                // The clamp absorbs rounding in the two areas; a marker seen edge-on has no area
                // and counts as unseen.
                t.visible = area > 0 ? float(std::clamp(common / area, 0.0, 1.0)) : 0.f;
            }
            out.push_back(t);
        }
        return out;
    }

    // Writes one pass of the path, even for a looping feed, as numbered PNG files, with one JSON
    // object a line in truth.json. A failure stops it and leaves the files written so far.
    bool writeTo(const std::string& dir) const override {
        std::error_code ec;
        // The error code only keeps this from throwing; a directory that cannot be used shows when
        // truth.json fails to open.
        std::filesystem::create_directories(dir, ec);
        std::ofstream truthFile(dir + "/truth.json");
        if (!truthFile) {
            Log::warning("Synthetic feed cannot be written to: " + dir);
            return false;
        }
        for (int n = 0; n < s.frames; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/%05d.png", n);
            if (!vision::writeImageFile(dir + name, *render(n).image)) {
                Log::warning("Synthetic feed cannot be written to: " + dir);
                return false;
            }
            truthFile << "{\"frame\": " << n << ", \"targets\": [";
            bool first = true;
            for (const auto& t : truth(n)) {
                if (t.visible <= 0) continue;
                truthFile << (first ? "" : ", ") << "{\"name\": \"" << t.name
                          << "\", \"visible\": " << t.visible << ", \"corners\": [";
                for (int c = 0; c < 4; ++c)
                    truthFile << (c ? ", " : "") << "[" << t.corners[c].x << ", " << t.corners[c].y
                              << "]";
                truthFile << "]}";
                first = false;
            }
            truthFile << "]}\n";
        }
        // Stream errors stick, so a write that failed in an earlier frame is still seen here.
        return bool(truthFile);
    }
};

} // namespace

std::unique_ptr<PageCore> makePage(SyntheticPageSettings settings) {
    return std::make_unique<Page>(std::move(settings));
}

RgbImage drawSampleMarker(std::uint32_t seed, int width, int height) {
    cv::RNG rng(seed * 747796405u + 2891336453u);
    cv::Mat img(height, width, CV_8UC3);
    const cv::Scalar a = drawColour(rng, {150, 255}, {150, 255}, {150, 255});
    const cv::Scalar b = drawColour(rng, {100, 255}, {100, 255}, {100, 255});
    for (int y = 0; y < height; ++y)
        img.row(y).setTo(a + (b - a) * (double(y) / height));
    // The size of the shapes follows the shorter side: 640x480 gives 30, so circles have radii
    // from 7 to 59. The minimum of 8 keeps the ranges below from becoming empty on small pictures.
    const int unit = std::max(8, std::min(width, height) / 16);
    for (int i = 0; i < 60; ++i) {
        const cv::Point p = drawPoint(rng, 0, width, 0, height);
        const cv::Scalar c = drawColour(rng, {0, 255}, {0, 255}, {0, 255});
        switch (rng.uniform(0, 5)) {
        case 0: {
            const bool filled = rng.uniform(0, 2);
            const int radius = rng.uniform(unit / 4, unit * 2);
            cv::circle(img, p, radius, c, filled ? -1 : 3, cv::LINE_AA);
            break;
        }
        case 1: {
            const bool filled = rng.uniform(0, 2);
            // The offset may be negative, as any two opposite corners describe the rectangle.
            const cv::Point d = drawPoint(rng, -2 * unit, 2 * unit, -2 * unit, 2 * unit);
            cv::rectangle(img, p, p + d, c, filled ? -1 : 2, cv::LINE_AA);
            break;
        }
        case 2: {
            std::vector<cv::Point> tri;
            for (int k = 0; k < 3; ++k)
                tri.push_back(p + drawPoint(rng, -2 * unit, 2 * unit, -2 * unit, 2 * unit));
            cv::fillConvexPoly(img, tri, c, cv::LINE_AA);
            break;
        }
        case 3: {
            const int thickness = rng.uniform(1, 6);
            const cv::Point d = drawPoint(rng, -4 * unit, 4 * unit, -4 * unit, 4 * unit);
            cv::line(img, p, p + d, c, thickness, cv::LINE_AA);
            break;
        }
        default: {
            static const char* words[] = {"REEF",  "tide", "Coral", "octo", "WAVE",  "kelp",
                                          "Shell", "deep", "SALT",  "gull", "Pearl", "drift"};
            const int thickness = rng.uniform(1, 4);
            const double scale = unit * rng.uniform(0.03, 0.08);
            const int font =
                rng.uniform(0, 2) ? cv::FONT_HERSHEY_DUPLEX : cv::FONT_HERSHEY_SCRIPT_SIMPLEX;
            // The bound must equal the number of words: a longer list needs a larger bound here,
            // and that changes the pictures of existing seeds.
            const char* word = words[rng.uniform(0, 12)];
            cv::putText(img, word, p, font, scale, c, thickness, cv::LINE_AA);
        }
        }
    }
    // Drawn last, so that the dark border lies over every shape that reaches the edge.
    cv::rectangle(img, cv::Point(0, 0), cv::Point(width - 1, height - 1), cv::Scalar(30, 30, 30),
                  std::max(2, unit / 4));
    return detail::fromBgr(img);
}

RgbImage drawSamplePhoto(std::uint32_t seed, int width, int height) {
    cv::RNG rng(seed * 2246822519u + 3266489917u);
    cv::Mat img(height, width, CV_8UC3);
    const cv::Scalar sky = drawColour(rng, {150, 230}, {120, 200}, {60, 140});
    const cv::Scalar ground = drawColour(rng, {30, 90}, {80, 160}, {40, 120});
    const int horizon = height * rng.uniform(35, 65) / 100;
    // The sky brightens from 0.8 to full towards the horizon and the ground darkens below it. A
    // horizon of 0 in a very low picture never divides, because no row lies above it.
    for (int y = 0; y < height; ++y)
        img.row(y).setTo(y < horizon ? sky * (0.8 + 0.2 * y / horizon)
                                     : ground * (1.0 - 0.3 * (y - horizon) / height));
    for (int i = 0; i < 25; ++i) {
        const cv::Point p = drawPoint(rng, 0, width, 0, height);
        const cv::Point axesDrawn = drawPoint(rng, 10, width / 4, 10, height / 5);
        const cv::Size axes(axesDrawn.x, axesDrawn.y);
        const cv::Scalar c = drawColour(rng, {0, 255}, {0, 255}, {0, 255});
        cv::ellipse(img, p, axes, rng.uniform(0, 180), 0, 360, c, -1, cv::LINE_AA);
    }
    // Melts the ellipses into soft patches without sharp corners; the noise comes afterwards, or
    // the blur would smooth it away too.
    cv::GaussianBlur(img, img, cv::Size(0, 0), 6);
    cv::Mat noise(img.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 4);
    cv::add(img, noise, img);
    return detail::fromBgr(img);
}

} // namespace engine::tracking::vision
