// The video module: cv::VideoCapture behind the plain table of VideoModule.h.
#include "engine/tracking/videoio/VideoModule.h"

#include <opencv2/videoio.hpp>

namespace {

using engine::tracking::videoio::Api;

// Takes ownership of the capture: an open one goes out as the opaque handle, one that failed is
// deleted here, so null leaves the caller nothing to close.
void* opened(cv::VideoCapture* capture) {
    if (capture->isOpened()) return capture;
    delete capture;
    return nullptr;
}

void* openPath(const char* path, int api) {
    auto* capture = new cv::VideoCapture;
    try {
        // opened() judges by isOpened() alone, so a throw from OpenCV needs no handling of its
        // own.
        capture->open(path, api);
    } catch (const cv::Exception&) {
    }
    return opened(capture);
}

void* openIndex(int index, int api) {
    auto* capture = new cv::VideoCapture;
    try {
        capture->open(index, api);
    } catch (const cv::Exception&) {
    }
    return opened(capture);
}

double get(void* capture, int property) {
    return static_cast<cv::VideoCapture*>(capture)->get(property);
}

bool read(void* capture, cv::Mat& bgr) {
    try {
        return static_cast<cv::VideoCapture*>(capture)->read(bgr) && !bgr.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

void close(void* capture) {
    delete static_cast<cv::VideoCapture*>(capture);
}

// The initialisers are positional, so their order must follow the fields of Api.
const Api api{engine::tracking::videoio::ApiVersion, openPath, openIndex, get, read, close};

} // namespace

extern "C" __attribute__((visibility("default"))) const Api* engine_tracking_videoio_api() {
    return &api;
}
