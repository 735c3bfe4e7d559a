#pragma once
// OpenCV's video capture (video files through FFmpeg, webcams through V4L2) behind a module that
// is opened with the first video or webcam feed: the video stacks are some 200 libraries that a
// run on the synthetic page or an image sequence never loads. Private to engine/tracking.
#include <opencv2/core.hpp>

#include <string>

namespace engine::tracking::detail {

// The subset of cv::VideoCapture the feeds use, with the same meaning.
class VideoCapture {
public:
    VideoCapture() = default;
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // `api` is a cv::VideoCaptureAPIs value. False when it cannot be opened (or the module is
    // missing: that is logged once).
    bool open(const std::string& path, int api);
    bool open(int index, int api);
    bool isOpened() const;
    double get(int property) const;
    bool read(cv::Mat& bgr);

private:
    void* _capture = nullptr;
};

} // namespace engine::tracking::detail
