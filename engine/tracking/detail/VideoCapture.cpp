#include "engine/tracking/detail/VideoCapture.h"

#include "engine/core/Log.h"
#include "engine/tracking/videoio/VideoModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace engine::tracking::detail {
namespace {

// Next to the executable first (a copied build), then where the build put it.
const videoio::Api* api() {
    static const videoio::Api* table = [] {
        std::vector<std::string> places;
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) places.push_back((self.parent_path() / ENGINE_VIDEOIO_MODULE_NAME).string());
        places.push_back(ENGINE_VIDEOIO_MODULE_PATH);
        std::string why;
        for (const auto& place : places) {
            void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                if (why.empty()) why = dlerror();
                continue;
            }
            using Entry = const videoio::Api* (*)();
            auto entry = reinterpret_cast<Entry>(dlsym(handle, videoio::EntryPoint));
            const videoio::Api* found = entry ? entry() : nullptr;
            if (found && found->version == videoio::ApiVersion) return found;
            why = place + " is not the video module this build expects";
            dlclose(handle);
        }
        Log::warning("Video feeds are unavailable: the video module does not load (" + why + ")");
        return static_cast<const videoio::Api*>(nullptr);
    }();
    return table;
}

} // namespace

VideoCapture::~VideoCapture() {
    if (_capture) api()->close(_capture);
}

bool VideoCapture::open(const std::string& path, int apiPreference) {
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
