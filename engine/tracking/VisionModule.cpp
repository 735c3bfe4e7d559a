// Opens the vision module (see vision/Vision.h) where a build or a copied install puts it: next
// to the executable first, then where the build wrote it.
#include "engine/tracking/vision/Vision.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace engine::tracking::vision {
namespace {

void log(LogLevel level, std::string_view text) {
    switch (level) {
    case LogLevel::Debug:
        Log::debug(text);
        break;
    case LogLevel::Info:
        Log::info(text);
        break;
    case LogLevel::Warning:
        Log::warning(text);
        break;
    case LogLevel::Error:
        Log::error(text);
        break;
    }
}

const Host host{ApiVersion, log};

const Api* open() {
    std::vector<std::string> places;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) places.push_back((self.parent_path() / ENGINE_VISION_MODULE_NAME).string());
    places.push_back(ENGINE_VISION_MODULE_PATH);
    std::string why;
    for (const auto& place : places) {
        void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            if (why.empty()) why = dlerror();
            continue;
        }
        auto entry = reinterpret_cast<Entry>(dlsym(handle, EntryPoint));
        if (const Api* found = entry ? entry(&host) : nullptr) return found;
        why = place + " is not the tracking module this build expects";
        dlclose(handle);
    }
    // As the dynamic linker ends a process whose library is missing.
    std::fprintf(stderr, "cannot load %s: %s\n", ENGINE_VISION_MODULE_NAME, why.c_str());
    std::fflush(stderr);
    std::_Exit(127);
}

} // namespace

const Api& api() {
    static const Api* table = open();
    return *table;
}

} // namespace engine::tracking::vision
