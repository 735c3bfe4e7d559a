/*
 * Copies the packaged files one after another into the persistent data folder, as a routine that
 * waits for each request. The first folder, read or write failure ends the run, and files copied
 * before it stay in place. OnExtractRunning is raised only at the end of the loop.
 */
#include "app/datasets/ObbExtractor.h"

#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/Application.h"
#include "engine/storage/FileSystem.h"

#include <filesystem>

namespace varnelar {

namespace {
// Packaged files are read by URL; a plain folder becomes a file URL.
std::string packagedUrl(const std::string& folder) {
    return folder.find("://") == std::string::npos ? "file://" + folder : folder;
}
} // namespace

void ObbExtractor::isExtractedObb() {
    startRoutine(extract());
}

engine::Routine ObbExtractor::extract() {
    const std::string source = packagedUrl(engine::Application::packagedAssetsFolder());
    const std::string target = engine::Application::persistentDataFolder();
    for (const char* name : Files) {
        const std::string url = source + "/" + Folder + "/" + name;
        const std::string destination = target + "/" + Folder + "/" + name;
        const std::string folder = std::filesystem::path(destination).parent_path().string();
        // The folder comes first, so nothing is requested when there is nowhere to put it.
        if (!engine::FileSystem::directoryExists(folder) &&
            !engine::FileSystem::createDirectory(folder))
            co_return;

        auto request = engine::WebRequest::get(url);
        request->send();
        // The routine is suspended here until the request is done; its error state and data are
        // read only afterwards.
        co_await *request;
        // An unreadable source must not replace a good copy with an empty one.
        if (request->isNetworkError() || request->isHttpError()) {
            engine::Log::warning("Failure!! - Could not read " + url + ": " +
                                 (request->error().empty()
                                      ? "HTTP " + std::to_string(request->responseCode())
                                      : request->error()));
            co_return;
        }
        if (!engine::FileSystem::replaceFile(destination, request->data())) co_return;
        if (engine::FileSystem::fileExists(destination))
            engine::Log::info("File successfully saved at: " + destination);
        else
            engine::Log::info("Failure!! - File does not exist at: " + destination);
        co_await engine::wait::endOfFrame();
    }
    // Each early co_return skips this line, so listeners hear nothing of a run that was cut short.
    OnExtractRunning.raise();
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<ObbExtractor>("ObbExtractor")
                            .add("isExtractedObb", &ObbExtractor::isExtractedObb);
} // namespace

} // namespace varnelar
