#include "app/foundation/SaveAssets.h"

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"

namespace varnelar {

bool SaveAssets::save(std::span<const std::uint8_t> data, const std::string& paths) {
    if (engine::FileSystem::replaceFile(paths, data)) return true;
    engine::Log::warning("SaveAssets: cannot write " + paths);
    return false;
}

} // namespace varnelar
