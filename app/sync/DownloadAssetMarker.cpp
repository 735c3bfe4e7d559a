#include "app/sync/DownloadAssetMarker.h"

#include "app/foundation/ConfigSettingAPI.h"
#include "app/foundation/MainPath.h"
#include "app/foundation/SaveAssets.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/GetFileReources.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/ProgressRequest.h"
#include "app/sync/Protocol.h"
#include "app/sync/SignedUrls.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/platform/Application.h"
#include "engine/storage/FileSystem.h"

#include <sys/stat.h>

namespace varnelar {

namespace {
// One chain per process at a time holds it; it goes with the start-up scene or the notice.
std::unique_ptr<engine::FolderLock> g_dataLock;

// A marker image on the device that is the listed one (its size, and the MD5 its ETag names) is
// not fetched again; without a digest in the listing it always is.
bool asListed(const std::string& folder, const Data& listed) {
    const std::string md5 = protocol::md5OfETag(listed.metadata.ETag);
    if (md5.empty()) return false;
    const std::string path = folder + DownloadAssetMarker::Splitter(listed.metadata.Key);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (listed.metadata.Size > 0 && info.st_size != listed.metadata.Size) return false;
    return engine::FileSystem::md5Hex(path) == md5;
}
} // namespace

std::string DownloadAssetMarker::FormatingMultipleInput(const std::vector<std::string>& paths) {
    return protocol::arrayText(paths, protocol::MarkerPrefix);
}

std::string DownloadAssetMarker::Splitter(const std::string& strSplit) {
    return protocol::lastSegment(strSplit);
}

// Builds the request for the addresses. A rejected name is left out and the others are still asked
// for.
engine::FormData DownloadAssetMarker::GetFormSample4() const {
    auto& config = *ConfigSettingAPI::configSet;
    engine::FormData form;
    form.addField("key", config.apiKey());
    form.addField("app", protocol::AppName);
    form.addField("version", config.VersionAPI);
    // Names that would leave the marker folder are not asked for at all.
    std::vector<std::string> names;
    for (auto& name : datasetName)
        if (protocol::checkFileName(name, "DownloadAssetMarker")) names.push_back(name);
    form.addField("filepath", FormatingMultipleInput(names));
    return form;
}

void DownloadAssetMarker::GetAPIData() {
    // Once the chain runs, its start control takes no second press.
    if (startControl) startControl->setInteractable(false);
    startRoutine(GetAPIRoutine());
}

signedUrls::Batch DownloadAssetMarker::batch() {
    std::vector<std::string> asked;
    for (auto& name : datasetName)
        if (protocol::isSafeFileName(name)) asked.push_back(name); // as GetFormSample4 asks
    return {"DownloadAssetMarker", Splitter, downloadedPath, std::move(asked),
            [this] {
                GetDlAssets::isDlAssets->DlRunning.add(this, &DownloadAssetMarker::FinishDownload);
            },
            [] {
                // Nothing to fetch: go straight on to the catalogue.
                ProgressRequest::progressRequest->isDownloadProgress = false;
                GetFileReources::instance->LoadAssets();
            },
            // A batch invoked again while the first runs fetches every image again: the two share
            // the slot's counters, and one of another size would end the first early.
            _batchesStarted > 1 ? std::function<bool(const Data&)>()
                                : [folder = downloadedPath](
                                      const Data& listed) { return asListed(folder, listed); }};
}

engine::Routine DownloadAssetMarker::GetDataMarker() {
    if (_uiButtonCaution) _uiButtonCaution->setInteractable(false);
    auto& config = *ConfigSettingAPI::configSet;
    auto request =
        engine::WebRequest::get(config.getServerPath() + config.VersionAPI + "/MarkerData.json");
    request->setMaxMemoryBytes(protocol::MaxJsonAnswer);
    request->send();
    co_await *request;
    _markerListFailure.clear();
    if (!request->isHttpError() && !request->isNetworkError()) {
        auto list = engine::json::read<MarkerData>(request->text());
        if (list) {
            datasetName = list.value().images;
        } else {
            engine::Log::warning("DownloadAssetMarker: the marker list cannot be read: " +
                                 list.error());
            _markerListFailure = "the marker list cannot be read: " + list.error();
            _markerListCause = FailureCause::ContentIncomplete;
        }
    } else {
        _markerListFailure = "no marker list: " + protocol::failureOf(*request);
        _markerListCause = causeOf(*request);
    }
    if (_uiButtonCaution) _uiButtonCaution->setInteractable(true);
}

engine::Routine DownloadAssetMarker::GetAPIRoutine() {
    // Without its list the chain cannot do its job: it stops at the notice rather than end as
    // done with no marker images.
    if (!_markerListFailure.empty()) {
        showFailureNotice(_markerListCause, _markerListFailure);
        co_return;
    }
    co_await holdDataFolder();
    downloadedPath = MainPath::_CurrentPath->markerFolder();
    if (!engine::FileSystem::directoryExists(downloadedPath))
        engine::FileSystem::createDirectory(downloadedPath);
    ++_batchesStarted;
    co_await signedUrls::run(GetFormSample4(), batch(), _Response);
}

engine::Routine DownloadAssetMarker::holdDataFolder() {
    const std::string folder = MainPath::_CurrentPath->TmpDataPath();
    bool said = false;
    while (!g_dataLock) {
        g_dataLock = engine::FolderLock::tryLock(folder);
        if (g_dataLock) break;
        if (!said)
            engine::Log::info("DownloadAssetMarker: another sync is running in " + folder +
                              "; waiting for it to end");
        said = true;
        co_await engine::wait::nextFrame();
    }
    if (said) engine::Log::info("DownloadAssetMarker: the other sync has ended; going on");
    // Nothing is written after the notice went up; a second start may go on meanwhile.
    startRoutine([]() -> engine::Routine {
        while (g_dataLock && !(NotifyScript::notify && NotifyScript::notify->isShown()))
            co_await engine::wait::nextFrame();
        g_dataLock.reset();
    }());
}

void DownloadAssetMarker::onDestroyed() {
    g_dataLock.reset();
}

// Repeats the downloads from the addresses already received, without a new request for them. It
// needs an earlier GetAPIRoutine run to have filled _Response.
engine::Routine DownloadAssetMarker::OnReloadData() {
    return signedUrls::downloadEach(_Response.data, batch());
}

void DownloadAssetMarker::FinishDownload(const engine::WebRequest& body,
                                         const std::string& fileName) {
    // Done before saving, so the failure path leaves no handler behind that would also fire for
    // the next file.
    GetDlAssets::isDlAssets->DlRunning.remove(this, &DownloadAssetMarker::FinishDownload);
    if (!SaveAssets::saveAssets->keep(body, downloadedPath + fileName)) {
        // Returns before the counters are compared, so a file that could not be saved does not
        // complete the batch from here.
        GetDlAssets::isDlAssets->failCurrent("cannot save " + fileName);
        return;
    }
    auto& progress = *ProgressRequest::progressRequest;
    // Equal counters mean the batch is complete. Both go back to zero before the catalogue loading
    // starts, so it does not begin with old counts.
    if (progress.lenghtData == progress.levelUp) {
        progress.lenghtData = 0;
        progress.levelUp = 0;
        progress.isDownloadProgress = false;
        GetFileReources::instance->LoadAssets();
    }
}

// Writes the list under the file name that GetDataMarker requests, but into the packaged assets
// folder, while GetDataMarker reads its copy from the server. The result of the file replacement
// is passed on to the caller.
bool MarkerDataGenerator::Generate() const {
    std::string path = engine::Application::packagedAssetsFolder() + "/MarkerData.json";
    return engine::FileSystem::replaceFile(path, engine::json::write(_markerData));
}

namespace {
// What a start button or a scripted run can call.
const auto operations = engine::operationsOf<DownloadAssetMarker>("DownloadAssetMarker")
                            .add("GetAPIData", &DownloadAssetMarker::GetAPIData);
} // namespace

} // namespace varnelar
