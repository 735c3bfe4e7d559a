#include "app/foundation/MainPath.h"

#include "app/foundation/UriEscape.h"
#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "engine/storage/FileSystem.h"

namespace varnelar {

MainPath::Paths MainPath::resolve() {
    using engine::Application;
    using engine::Platform;
    Paths p;
    switch (Application::platform()) {
    case Platform::Android:
        // The escaped text is the folder on disk; the URL escapes it once more.
        p.storageRoot = escapeUriString(Application::persistentDataFolder() + "/Resources/");
        // The path is already escaped here, so a space in it is "%20" on disk and becomes "%2520"
        // in the URL, which decodes back to the name on disk.
        p.storageRootUrl = escapeUriString("file://" + p.storageRoot);
        return p;
    case Platform::IOS:
        p.storageRoot = Application::persistentDataFolder() + "/Resources/";
        break;
    case Platform::MacOS:
        p.storageRoot = Application::applicationDataFolder() + "/Data/StreamingAssets/Resources/";
        break;
    case Platform::Other:
        p.storageRoot = Application::applicationDataFolder() + "/StreamingAssets/Resources/";
        break;
    }
    p.storageRootUrl = "file://" + p.storageRoot;
    return p;
}

std::string MainPath::markerFolderOf(const std::string& storageRoot) {
    static constexpr std::string_view from = "Resources", to = "Marqen";
    std::string out;
    std::size_t at = 0;
    // The search resumes after each hit in the source, so inserted text is not scanned again. For
    // "/a/Resources/" the hit is at 3, "/a/Marqen" is built, and the search goes on from 12.
    for (std::size_t hit; (hit = storageRoot.find(from, at)) != std::string::npos;
         at = hit + from.size())
        out.append(storageRoot, at, hit - at).append(to);
    // Adds what follows the last hit, or the whole path when there was none.
    return out.append(storageRoot, at);
}

std::string MainPath::markerFolder() const {
    return markerFolderOf(_TmpDataPath);
}

void MainPath::onCreate() {
    _CurrentPath = this;
    Paths p = resolve();
    _TmpDataPath = std::move(p.storageRoot);
    _LinkTmpDataPath = std::move(p.storageRootUrl);
    if (!engine::FileSystem::directoryExists(_TmpDataPath) &&
        !engine::FileSystem::createDirectory(_TmpDataPath))
        engine::Log::warning("MainPath: cannot create the storage root " + _TmpDataPath);
    // Before this start writes anything: what a write killed midway left in the folders the
    // start-up chain writes.
    int stale = 0;
    // markerFolder() reads _TmpDataPath, so this must stay below its assignment.
    for (const std::string& folder :
         {_TmpDataPath, markerFolder(), engine::Application::persistentDataFolder()})
        stale += engine::FileSystem::removeStaleTemporaries(folder);
    if (stale > 0)
        engine::Log::info("MainPath: removed " + std::to_string(stale) +
                          " temporary files that interrupted writes left behind");
}

} // namespace varnelar
