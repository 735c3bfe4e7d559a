/*
 * Lists the .jpg files of the marker folder as bare names when the scene starts, then rebuilds
 * each path from its name and makes one target object for every image that passes the check. The
 * pool's expected total is set to zero first and raised once per target made, since the pool
 * compares its settled count with it. Refused images are logged and not counted. When no target
 * was made, a routine waits one frame and opens the screen itself.
 */
#include "app/ar/MarqenMarkerLoader.h"

#include "app/ar/CheckAvailableAssets.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/ar/PublicManager.h"
#include "app/foundation/MainPath.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/storage/FileSystem.h"
#include "engine/tracking/ImageTarget.h"

#include <fstream>

namespace varnelar {

namespace {

constexpr std::string_view Jpg = ".jpg";

// Empty when there is no current MainPath, which GetAllMarkerImages() treats like a missing
// folder: no names.
std::string markerFolder() {
    return MainPath::_CurrentPath ? MainPath::_CurrentPath->markerFolder() : std::string();
}

// Searches again from the start after each erase, so the result contains no ".jpg" anywhere, not
// just none at the end.
std::string withoutJpg(std::string name) {
    for (auto at = name.find(Jpg); at != std::string::npos; at = name.find(Jpg))
        name.erase(at, Jpg.size());
    return name;
}

// Why a marker image cannot become a target, or empty when it can. Reads only the file's
// beginning: the size sits in the header, and a large image is the tracker's to decode.
std::string refusal(const std::string& path) {
    // At most 1 MiB (1,048,576 bytes) is read, however large the file is.
    constexpr std::size_t HeaderBytes = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be read";
    std::vector<std::uint8_t> head(HeaderBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer ends the read early; cutting to gcount() keeps the
    // zero-filled rest away from the size check.
    head.resize(static_cast<std::size_t>(in.gcount()));
    int width = 0, height = 0;
    if (!engine::Texture::imageSize(head, width, height)) return "not an image";
    // Both sides must reach the minimum: 64x64 passes, 200x63 is refused.
    if (width < MarqenMarkerLoader::MinMarkerSide || height < MarqenMarkerLoader::MinMarkerSide)
        return "too small to track (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    return {};
}

} // namespace

void MarqenMarkerLoader::beforeFirstFrame() {
    auto* pool = PublicManager::publicManager.get();
    if (pool) pool->setTotalAssets(0);
    _images = GetAllMarkerImages();
    GenerateObjectMarkers(_images);
    // Nothing to find: the screen opens anyway instead of waiting for content that never comes.
    if (_made == 0 && pool) startRoutine(openEmpty());
}

// Total and pool are looked up again after the wait; if targets have been counted meanwhile,
// opening the screen is left to settleOne().
engine::Routine MarqenMarkerLoader::openEmpty() {
    co_await engine::wait::nextFrame();
    if (auto* pool = PublicManager::publicManager.get())
        if (pool->TotalAssets() == 0) pool->ActiveAllUI();
}

std::vector<std::string> MarqenMarkerLoader::GetAllMarkerImages() const {
    std::vector<std::string> names;
    const std::string folder = markerFolder();
    if (folder.empty() || !engine::FileSystem::directoryExists(folder)) return names;
    for (const std::string& file : engine::FileSystem::listFiles(folder)) {
        // The length test comes first because size() - 4 would wrap around for a shorter path. The
        // comparison is case-sensitive, so "a.JPG" is skipped.
        if (file.size() < Jpg.size() || file.compare(file.size() - Jpg.size(), Jpg.size(), Jpg))
            continue;
        // Without a slash find_last_of() gives npos, and npos + 1 is 0, so the whole string is
        // kept.
        names.push_back(withoutJpg(file.substr(file.find_last_of('/') + 1)));
    }
    return names;
}

void MarqenMarkerLoader::GenerateObjectMarkers(const std::vector<std::string>& images) {
    const std::string folder = markerFolder();
    for (const std::string& name : images) {
        // Joined without a separator, so the folder has to end in one.
        const std::string path = folder + name + std::string(Jpg);
        if (std::string why = refusal(path); !why.empty()) {
            engine::Log::warning("Marker image " + path + " " + why + ": no target made for " +
                                 name);
            continue;
        }
        auto& target = engine::SceneObject::create(name);
        target.transform().setLocalPosition({0, 0, 0});
        target.transform().setLocalScale({1, 1, 1});

        auto& image = target.add<engine::tracking::ImageTarget>();
        image.setDataSource(engine::tracking::TargetDataSource::ImageFile);
        image.setActiveControl(engine::tracking::ActiveControl::None);
        image.setPathType(engine::tracking::PathType::Absolute);
        image.setPath(path);
        image.setScale(1);
        image.setTargetName(name);
        image.setTracker(_filter.get());

        // Added after the image target, which its onCreate() expects to find on the object.
        target.add<MarqenImageTrackableEventHandler>();

        auto& check = target.add<CheckAvailableAssets>();
        check.setTmpNameFile(name);
        check.setIsTracker(&target);
        check.downloadAssets();

        ++_made;
        if (auto* pool = PublicManager::publicManager.get())
            pool->setTotalAssets(pool->TotalAssets() + 1);
    }
}

} // namespace varnelar
