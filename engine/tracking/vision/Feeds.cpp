/*
 * Turns video files, numbered image sequences and webcams into feeds that a caller polls with
 * read(). The first two decode inside read() on the caller's thread and derive a frame's time from
 * its number, so they run as fast as they are polled; the webcam decodes on a thread of its own
 * and stamps frames with the time since it was opened. A missing file or device still yields a
 * feed object, one that logs a warning and is not live from the start.
 */
#include "engine/core/Log.h"
#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/vision/Vision.h"

#include "engine/tracking/detail/Codec.h"
#include "engine/tracking/detail/VideoCapture.h"
#include <opencv2/videoio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace engine::tracking::vision {

namespace {

// A feed decoded on the caller's thread: frames numbered in order and stamped at a fixed rate.
class DecodedFeed : public CameraFeed {
public:
    using CameraFeed::CameraFeed;
    bool live() const override { return !_ended; }
    int width() const override { return _width; }
    int height() const override { return _height; }

protected:
    // Stamps the frame with the count before it is raised, so the first is number 0 at time 0 and,
    // at 30 frames per second, number 45 falls at 1.5 s. The size comes from the picture itself
    // and replaces what the constructor set.
    void deliver(const cv::Mat& bgr, CameraFrame& out) {
        out.number = _count;
        out.time = _count / _fps;
        out.image = std::make_shared<RgbImage>(detail::fromBgr(bgr));
        _width = bgr.cols;
        _height = bgr.rows;
        ++_count;
    }

    int _width = 0, _height = 0, _count = 0;
    double _fps = 30;
    bool _ended = false;
};

// Video files decode on the caller's thread: each read is one decoded frame, no waiting.
class VideoFileFeed final : public DecodedFeed {
public:
    explicit VideoFileFeed(const std::string& path) : DecodedFeed("video:" + path) {
        if (std::filesystem::is_regular_file(path)) {
            try {
                _capture.open(path, cv::CAP_FFMPEG);
            } catch (const cv::Exception&) {
            }
        }
        if (!_capture.isOpened()) {
            Log::warning("Camera feed cannot be opened: " + path);
            _ended = true;
            return;
        }
        _width = static_cast<int>(_capture.get(cv::CAP_PROP_FRAME_WIDTH));
        _height = static_cast<int>(_capture.get(cv::CAP_PROP_FRAME_HEIGHT));
        _fps = _capture.get(cv::CAP_PROP_FPS);
        // The negated test also catches NaN. The rate divides the frame number in deliver(), so it
        // must be a usable positive value.
        if (!(_fps > 0 && _fps < 1000)) _fps = 30;
    }
    bool read(CameraFrame& out) override {
        if (_ended) return false;
        cv::Mat bgr;
        bool ok = false;
        try {
            ok = _capture.read(bgr) && !bgr.empty();
        } catch (const cv::Exception&) {
        }
        if (!ok) {
            // Running out of frames is the normal end and stays silent; only a file that gave none
            // at all is reported.
            if (_count == 0) Log::warning("Camera feed delivers no frames: " + description());
            _ended = true;
            return false;
        }
        deliver(bgr, out);
        return true;
    }

private:
    detail::VideoCapture _capture;
};

// snprintf returns the length it needs even when the buffer is too short, so a second pass fits:
// "%0100d" gets 70 bytes at first, needs 100 and is printed again into 101. The pattern must have
// passed patternIsSafe.
std::string formatPattern(const std::string& pattern, int n) {
    std::vector<char> buf(pattern.size() + 64);
    int len = std::snprintf(buf.data(), buf.size(), pattern.c_str(), n);
    if (len < 0) return {};
    if (static_cast<std::size_t>(len) >= buf.size()) {
        buf.resize(len + 1);
        std::snprintf(buf.data(), buf.size(), pattern.c_str(), n);
    }
    return std::string(buf.data());
}

// Only one integer conversion is allowed in the pattern, since it is handed to snprintf.
bool patternIsSafe(const std::string& p) {
    // Accepts flags, then a width, then d, i or u; a precision, a star or a length modifier is
    // refused. In "img%04d.png" the 0 is skipped as a flag and the 4 as a width, which leaves j on
    // the d. "%%" is a literal percent sign and does not count, so "%%d" has no conversion and
    // fails.
    int conversions = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        if (i + 1 < p.size() && p[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < p.size() && (p[j] == '0' || p[j] == '-' || p[j] == ' ' || p[j] == '+'))
            ++j;
        while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])))
            ++j;
        if (j >= p.size() || (p[j] != 'd' && p[j] != 'i' && p[j] != 'u')) return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

class FramesFeed final : public DecodedFeed {
public:
    explicit FramesFeed(const std::string& pattern, double fps = 30)
        : DecodedFeed("frames:" + pattern), _pattern(pattern) {
        _fps = fps;
        if (!patternIsSafe(pattern)) {
            Log::warning("Camera feed pattern needs exactly one %d: " + pattern);
            _ended = true;
            return;
        }
        // Sequences are numbered from 0 or from 1.
        for (int first : {0, 1})
            if (std::filesystem::is_regular_file(formatPattern(pattern, first))) {
                _next = first;
                break;
            }
        if (_next < 0) {
            Log::warning("Camera feed cannot be opened: " + pattern);
            _ended = true;
            return;
        }
        cv::Mat probe = detail::readImage(formatPattern(pattern, _next), 3);
        _width = probe.cols;
        _height = probe.rows;
    }
    // A frame missing within the sequence is skipped with a warning (its number and time stay
    // unused); the sequence ends where no frame follows within MaxGap numbers. A frame that is
    // there but does not decode ends it.
    bool read(CameraFrame& out) override {
        for (int gap = 0; !_ended; ++gap, ++_next) {
            const std::string path = formatPattern(_pattern, _next);
            if (!std::filesystem::is_regular_file(path)) {
                if (!anyFrameAfter(_next)) break;
                Log::warning("Camera feed frame is missing, skipped: " + path);
                continue;
            }
            cv::Mat bgr = detail::readImage(path, 3);
            if (bgr.empty()) {
                Log::warning("Camera feed frame does not decode, feed ends: " + path);
                break;
            }
            // With 7 and 8 missing, the loop reaches 9 with gap at 2, so the count moves on by 2
            // and frame 9 keeps the number and time it would have in a full sequence.
            _count += gap;
            deliver(bgr, out);
            ++_next;
            return true;
        }
        _ended = true;
        return false;
    }

private:
    static constexpr int MaxGap = 30;
    // With 7 missing and n at 7 it tries 8 to 37, so up to 30 frames in a row may be absent.
    bool anyFrameAfter(int n) const {
        for (int k = n + 1; k <= n + MaxGap; ++k)
            if (std::filesystem::is_regular_file(formatPattern(_pattern, k))) return true;
        return false;
    }

    std::string _pattern;
    int _next = -1;
};

// A webcam is read on its own thread, so a stalled device never holds up the caller: read()
// hands over the newest picture, if a new one came.
class WebcamFeed final : public CameraFeed {
public:
    explicit WebcamFeed(const std::string& device) : CameraFeed("v4l2:" + device) {
        bool isIndex =
            !device.empty() && device.find_first_not_of("0123456789") == std::string::npos;
        if (!isIndex && !std::filesystem::exists(device)) {
            Log::warning("Camera feed cannot be opened: " + device);
            _ended = true;
            return;
        }
        try {
            if (isIndex)
                _capture.open(std::stoi(device), cv::CAP_V4L2);
            else
                _capture.open(device, cv::CAP_V4L2);
        } catch (const cv::Exception&) {
        }
        if (!_capture.isOpened()) {
            Log::warning("Camera feed cannot be opened: " + device);
            _ended = true;
            return;
        }
        _width = static_cast<int>(_capture.get(cv::CAP_PROP_FRAME_WIDTH));
        _height = static_cast<int>(_capture.get(cv::CAP_PROP_FRAME_HEIGHT));
        _start = std::chrono::steady_clock::now();
        // Started last, because grabLoop uses the capture and _start without a lock. From here on
        // only that thread touches the capture, and the size is no longer written.
        _thread = std::thread([this] { grabLoop(); });
    }
    // The join comes before the members are destroyed, since the thread uses them to its end. It
    // waits for a device read in progress, as _stop is tested only between reads.
    ~WebcamFeed() override {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    bool read(CameraFrame& out) override {
        std::lock_guard lock(_mutex);
        // Pictures that arrive between two calls replace each other: after 4, 5 and 6 the caller
        // gets only 6, so numbers can jump. A last picture not yet handed over can still be
        // fetched once the feed is no longer live.
        if (!_latest.image || _latest.number == _handed) return false;
        out = _latest;
        _handed = _latest.number;
        return true;
    }
    bool live() const override { return !_ended; }
    int width() const override { return _width; }
    int height() const override { return _height; }

private:
    void grabLoop() {
        int count = 0;
        while (!_stop) {
            cv::Mat bgr;
            bool ok = false;
            try {
                ok = _capture.read(bgr) && !bgr.empty();
            } catch (const cv::Exception&) {
            }
            if (!ok) {
                Log::warning("Camera feed stopped delivering: " + description());
                _ended = true;
                return;
            }
            CameraFrame f;
            f.number = count++;
            f.time =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
            f.image = std::make_shared<RgbImage>(detail::fromBgr(bgr));
            // The conversion is done before the lock is taken, so read() waits only for the move.
            std::lock_guard lock(_mutex);
            _latest = std::move(f);
        }
    }

    detail::VideoCapture _capture;
    std::thread _thread;
    std::mutex _mutex;
    CameraFrame _latest;
    int _handed = -1;
    int _width = 0, _height = 0;
    std::atomic<bool> _stop{false}, _ended{false};
    std::chrono::steady_clock::time_point _start;
};

} // namespace

std::unique_ptr<CameraFeed> openVideo(const std::string& path) {
    return std::make_unique<VideoFileFeed>(path);
}
std::unique_ptr<CameraFeed> openFrames(const std::string& pattern) {
    return std::make_unique<FramesFeed>(pattern);
}
std::unique_ptr<CameraFeed> openWebcam(const std::string& device) {
    return std::make_unique<WebcamFeed>(device);
}

} // namespace engine::tracking::vision
