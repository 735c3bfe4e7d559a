#pragma once
// The table the video module hands to detail::VideoCapture: plain functions over an opaque
// capture, so that no OpenCV video type crosses the module's edge.
#include <opencv2/core.hpp>

namespace engine::tracking::videoio {

struct Api {
    int version;
    void* (*openPath)(const char* path, int api); // null when it does not open
    void* (*openIndex)(int index, int api);
    double (*get)(void* capture, int property);
    bool (*read)(void* capture, cv::Mat& bgr);
    void (*close)(void* capture);
};

inline constexpr int ApiVersion = 1;
inline constexpr const char* EntryPoint = "engine_tracking_videoio_api";

} // namespace engine::tracking::videoio
