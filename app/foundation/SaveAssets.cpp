/*
 * Puts a download at its final path, by writing a body held in memory or by accepting one that was
 * streamed there.
 */
#include "app/foundation/SaveAssets.h"

#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"
#include "engine/storage/FileSystem.h"

namespace varnelar {

bool SaveAssets::save(std::span<const std::uint8_t> data, const std::string& paths) {
    if (engine::FileSystem::replaceFile(paths, data)) return true;
    engine::Log::warning("SaveAssets: cannot write " + paths);
    return false;
}

bool SaveAssets::keep(const engine::WebRequest& body, const std::string& paths) {
    const std::string& streamed = body.downloadFile();
    if (streamed.empty()) return save(body.data(), paths);
    // The paths are compared as text, so another spelling of the same file is refused. The file
    // must also still exist.
    if (streamed == paths && engine::FileSystem::fileExists(paths)) return true;
    engine::Log::warning("SaveAssets: " + paths + " was not downloaded in place (" +
                         (streamed == paths ? "it is missing" : "it went to " + streamed) + ")");
    return false;
}

} // namespace varnelar
