// Opens the vision module (see vision/Vision.h) where a build or a copied install puts it.
#include "engine/tracking/detail/OwnModule.h"
#include "engine/tracking/vision/Vision.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
    std::string why;
    const Api* found = detail::openOwnModule<Api>(
        ENGINE_VISION_MODULE_NAME, ENGINE_VISION_MODULE_PATH, "tracking module",
        [](void* handle) {
            auto entry = reinterpret_cast<Entry>(dlsym(handle, EntryPoint));
            return entry ? entry(&host) : nullptr;
        },
        why);
    if (found) return found;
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
