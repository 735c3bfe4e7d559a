/*
 * Fetches a bundle from the data path, loads the template of the same name from it and raises
 * DlRunning with a fresh copy. LoadObject sets the running flag and starts the routine; each way
 * out of load clears the flag, directly or through fail.
 */
#include "app/ar/LoadBundle.h"

#include "app/foundation/MainPath.h"
#include "engine/bundles/BundleRequest.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"

#include <algorithm>
#include <cctype>

namespace varnelar {

namespace {
std::string lowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

void LoadBundle::LoadObject(const std::string& NameFile) {
    if (_IsRunning) return;
    Namefile = lowerCase(NameFile);
    _IsRunning = true;
    if (!startRoutine(load())) _IsRunning = false; // an inactive object runs nothing
}

engine::Routine LoadBundle::load() {
    if (!MainPath::_CurrentPath) {
        fail("no storage root in this run");
        co_return;
    }
    const std::string url = MainPath::_CurrentPath->LinkTmpDataPath() + Namefile;
    auto request = engine::BundleRequest::get(url);
    co_await *request;
    std::shared_ptr<engine::Bundle> bundle = request->bundle();
    if (!bundle) {
        fail(request->error());
        co_return;
    }
    auto templateLoad = bundle->loadTemplateAsync(Namefile);
    co_await templateLoad;
    if (!templateLoad->object()) {
        // The bundle is already open at this point, so this failure has to unload it, unlike the
        // one above.
        bundle->unload();
        fail(url + ": " + templateLoad->error());
        co_return;
    }
    auto& copy = engine::copyObject(*templateLoad->object());
    // Subscribers get the copy before the bundle is unloaded and while the running flag is still
    // set, so a LoadObject call from a handler is dropped.
    DlRunning.raise(copy);
    bundle->unload();
    engine::releaseUnusedAssets();
    _IsRunning = false;
}

void LoadBundle::fail(const std::string& why) {
    engine::Log::warning("Bundle " + Namefile + " not loaded: " + why);
    // Cleared before the event, so a DlFailed handler may start another load at once.
    _IsRunning = false;
    DlFailed.raise(why);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations =
    engine::operationsOf<LoadBundle>("LoadBundle").add("LoadObject", &LoadBundle::LoadObject);
} // namespace

} // namespace varnelar
