/*
 * Forwards capture calls through a function table from a module loaded on first use. The open
 * methods obtain an opaque handle from that table, and reads and the destructor pass it back. A
 * handle exists only if the table loaded, so code that has checked _capture uses api() without a
 * null check.
 */
#include "engine/tracking/detail/VideoCapture.h"
#include "engine/tracking/detail/OwnModule.h"

#include "engine/core/Log.h"
#include "engine/tracking/videoio/VideoModule.h"

#include <mutex>

namespace engine::tracking::detail {
namespace {

const videoio::Api* api() {
    // Runs once, even with concurrent callers; a failed load stays null, so it is neither retried
    // nor logged again.
    static const videoio::Api* table = [] {
        std::string why;
        const videoio::Api* found = openOwnModule<videoio::Api>(
            ENGINE_VIDEOIO_MODULE_NAME, ENGINE_VIDEOIO_MODULE_PATH, "video module",
            [](void* handle) -> const videoio::Api* {
                using Entry = const videoio::Api* (*)();
                auto entry = reinterpret_cast<Entry>(dlsym(handle, videoio::EntryPoint));
                const videoio::Api* api = entry ? entry() : nullptr;
                // A table of another version counts as a failed load, as its layout may differ.
                return api && api->version == videoio::ApiVersion ? api : nullptr;
            },
            why);
        if (!found)
            Log::warning("Video feeds are unavailable: the video module does not load (" + why +
                         ")");
        return found;
    }();
    return table;
}

} // namespace

VideoCapture::~VideoCapture() {
    if (_capture) api()->close(_capture);
}

bool VideoCapture::open(const std::string& path, int apiPreference) {
    // A second open returns false and keeps the first capture, whose handle would otherwise be
    // lost unclosed.
    if (_capture || !api()) return false;
    _capture = api()->openPath(path.c_str(), apiPreference);
    return _capture != nullptr;
}

bool VideoCapture::open(int index, int apiPreference) {
    if (_capture || !api()) return false;
    _capture = api()->openIndex(index, apiPreference);
    return _capture != nullptr;
}

bool VideoCapture::isOpened() const {
    return _capture != nullptr;
}

double VideoCapture::get(int property) const {
    return _capture ? api()->get(_capture, property) : 0;
}

bool VideoCapture::read(cv::Mat& bgr) {
    return _capture && api()->read(_capture, bgr);
}

} // namespace engine::tracking::detail
