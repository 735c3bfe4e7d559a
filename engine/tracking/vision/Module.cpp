// The module's entry: the table of the vision code, and the engine log of the process that
// opened it. Built with hidden symbols: only the entry is exported, so nothing here interposes
// on the process or is interposed on.
#include "engine/tracking/vision/Vision.h"

namespace engine {
namespace {
const tracking::vision::Host* host = nullptr;
} // namespace

void Log::debug(std::string_view text) {
    host->log(LogLevel::Debug, text);
}
void Log::info(std::string_view text) {
    host->log(LogLevel::Info, text);
}
void Log::warning(std::string_view text) {
    host->log(LogLevel::Warning, text);
}
void Log::error(std::string_view text) {
    host->log(LogLevel::Error, text);
}

} // namespace engine

namespace engine::tracking::vision {
namespace {

std::optional<RgbImage> readWhole(const std::string& path) {
    return readImageFile(path);
}
std::optional<RgbImage> readAtMost(const std::string& path, int maxSide) {
    return readImageFile(path, maxSide);
}

const Api table{ApiVersion,
                makeTracker,
                makePage,
                openVideo,
                openFrames,
                openWebcam,
                readWhole,
                readAtMost,
                writeImageFile,
                rateMarker,
                rateMarkerFile,
                readDatasetList,
                writeDatasetFromFolder,
                drawSampleMarker,
                drawSamplePhoto};

} // namespace
} // namespace engine::tracking::vision

extern "C" __attribute__((visibility("default"))) const engine::tracking::vision::Api*
engine_tracking_vision_open(const engine::tracking::vision::Host* host) {
    using namespace engine::tracking::vision;
    if (!host || host->version != ApiVersion) return nullptr;
    engine::host = host;
    return &table;
}
