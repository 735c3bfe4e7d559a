/*
 * Reads the catalogue at start-up, decides from its stamp what content to fetch, and opens
 * LoginScene afterwards. LoadAssets asks GetTokenURL for a signed URL, FinishLoad passes the
 * rewritten URL to GetDlAssets, and FinishCheckAsset fills the file list and repair flag before it
 * calls GetAPIData. APIGetFileSample reads both back through GetFileReources::instance, saves the
 * files one by one and ends in commitGeneration. The steps are joined by event handlers, added
 * just before a request and removed as soon as they run.
 */
#include "app/sync/GetFileReources.h"

#include "app/foundation/ConfigSettingAPI.h"
#include "app/foundation/MainPath.h"
#include "app/foundation/Preferences.h"
#include "app/foundation/SaveAssets.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/GetTokenURL.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/ProgressRequest.h"
#include "app/sync/Protocol.h"
#include "app/sync/SignedUrls.h"
#include "app/ui/LoadSceneManager.h"
#include "app/ui/ProductFeatures.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Preferences.h"

#include <sys/stat.h>

namespace varnelar {

using engine::Preferences;

// An empty preference leaves generation unset, and FinishCheckAsset takes unset as a reason to run
// the bulk batch whatever stamp the catalogue carries.
void GetFileReources::beforeFirstFrame() {
    std::string stored = Preferences::getString(PrefKeys::Generation);
    if (!stored.empty()) generation = stored;
}

void GetFileReources::LoadAssets() {
    GetTokenURL::getTokenURL->GetURLRunning.add(this, &GetFileReources::FinishLoad);
    GetTokenURL::getTokenURL->OnLoadToken("convertcsv.json");
}

void GetFileReources::FinishLoad(const std::string& text) {
    GetTokenURL::getTokenURL->GetURLRunning.remove(this, &GetFileReources::FinishLoad);
    auto tree = engine::json::parse(text);
    auto url = tree ? tree.value()["data"][std::size_t{0}]["url"].asString()
                    : engine::json::Result<std::string>(engine::json::Error{tree.error()});
    if (!url) {
        engine::Log::warning("GetFileReources: the catalogue's signed URL cannot be read: " +
                             url.error());
        showFailureNotice("the catalogue's signed URL cannot be read: " + url.error());
        return;
    }
    auto& config = *ConfigSettingAPI::configSet;
    std::string rewritten =
        protocol::catalogueUrl(url.value(), config.hosts.catalogue_cdn, config.hosts.prod_storage);
    GetDlAssets::isDlAssets->DlRunning.add(this, &GetFileReources::checkAssets);
    GetDlAssets::isDlAssets->isAssets(rewritten, "");
}

void GetFileReources::checkAssets(const engine::WebRequest& body, const std::string&) {
    // DlRunning is shared with APIGetFileSample::FinishDownload, so this handler has to go before
    // the bulk batch starts; left in place, it would parse the first content file as a catalogue.
    GetDlAssets::isDlAssets->DlRunning.remove(this, &GetFileReources::checkAssets);
    FinishCheckAsset(body);
}

void GetFileReources::FinishCheckAsset(const engine::WebRequest& body) {
    const std::string& text = body.text();
    auto catalogue = engine::json::read<rootData>(text);
    engine::Log::debug("ConvertCSV " + text);
    if (!catalogue || catalogue.value().data.empty()) {
        engine::Log::warning("GetFileReources: the catalogue has no first block" +
                             (catalogue ? std::string() : ": " + catalogue.error()));
        GetDlAssets::isDlAssets->failCurrent("the catalogue has no first block");
        return;
    }
    ProductFeatures::keepFromCatalogue(text);
    const data& block = catalogue.value().data.front();
    const std::string stored = Preferences::getString(PrefKeys::Generation);
    const std::string& root = MainPath::_CurrentPath->TmpDataPath();
    std::vector<std::string> names;
    for (const items& item : block.items) {
        // Lower case matters because request() later compares these names exactly with the fifth
        // segment of each listed key.
        std::string name = protocol::toLower(item.assets_name);
        if (!protocol::checkFileName(name, "GetFileReources")) continue;
        // A changed stamp makes the local copies stale, so they are deleted before the download.
        // With "A" stored and "B" in the catalogue the old files go; with "B" on both sides they
        // stay for the size check.
        if (stored != block.update && engine::FileSystem::fileExists(root + name))
            engine::FileSystem::deleteFile(root + name);
        names.push_back(std::move(name));
    }
    _IsFileName = std::move(names);
    // The stamp as it would now stand; it is stored only once its files are all on the device,
    // so that an interrupted download is fetched again on the next start.
    const std::string nowStands = block.items.empty() ? stored : block.update;
    // generation is the stamp from scene start, while stored was read just now; the two differ if
    // NotifyMe has deleted the preference in between.
    if (!generation || *generation != nowStands) {
        _pendingGeneration = block.items.empty() ? std::nullopt : std::optional(block.update);
        // Set before GetAPIData, since batch() reads the flag to choose between fetching the whole
        // list and only what inPlace rejects.
        _repairing = false;
        aPIGetFileSample->GetAPIData();
    } else if (!_IsFileName.empty()) {
        if (stored != block.update) PreferenceWrites::setString(PrefKeys::Generation, block.update);
        // The same stamp vouches only for what is still there: files removed or cut short since
        // are fetched again, through the listing's sizes.
        _repairing = true;
        aPIGetFileSample->GetAPIData();
    } else {
        settleDownloads(); // the marker images
        LoadSceneManager::loadSceneManager->LoadMyScene("LoginScene");
    }
}

void GetFileReources::commitGeneration(bool filesOnDisk) {
    if (_pendingGeneration && !filesOnDisk)
        engine::Log::warning("GetFileReources: the catalogue's stamp is not stored; the next start "
                             "fetches its files again");
    else if (_pendingGeneration)
        PreferenceWrites::setString(PrefKeys::Generation, *_pendingGeneration);
    _pendingGeneration.reset();
}

std::string APIGetFileSample::FormatingMultipleInput(const std::vector<std::string>& paths) {
    return protocol::arrayText(paths, "");
}

std::string APIGetFileSample::Splitter(const std::string& strSplit) {
    return protocol::fifthSegment(strSplit);
}

engine::FormData APIGetFileSample::GetFormSample4() {
    auto& config = *ConfigSettingAPI::configSet;
    logDevice = std::string(protocol::Device);
    engine::FormData form;
    form.addField("key", config.apiKey());
    form.addField("app", protocol::AppName);
    form.addField("device", logDevice);
    form.addField("version", config.VersionAPI);
    form.addField("filepath", FormatingMultipleInput(GetFileReources::instance->IsfileName()));
    return form;
}

void APIGetFileSample::GetAPIData() {
    startRoutine(GetAPIRoutine());
}

namespace {
// On the device with the size the listing gives (or at all, when it gives none).
bool inPlace(const Data& listed) {
    const std::string path =
        MainPath::_CurrentPath->TmpDataPath() + APIGetFileSample::Splitter(listed.metadata.Key);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // With 2048 bytes listed, a file cut short at 1500 gives false and is fetched again; a listed
    // size of 0 accepts a file of any length.
    return listed.metadata.Size <= 0 || info.st_size == listed.metadata.Size;
}
} // namespace

// The listen callback runs before each file and is undone by FinishDownload. Both callbacks
// capture this, so the component must outlive the routine that holds them.
signedUrls::Batch APIGetFileSample::batch() {
    return {
        "APIGetFileSample",
        Splitter,
        MainPath::_CurrentPath->TmpDataPath(),
        GetFileReources::instance->IsfileName(),
        [this] { GetDlAssets::isDlAssets->DlRunning.add(this, &APIGetFileSample::FinishDownload); },
        [this] { finishBatch(); }, // nothing listed: as up to date as it gets
        GetFileReources::instance->repairing() ? inPlace : nullptr};
}

engine::Routine APIGetFileSample::GetAPIRoutine() {
    co_await signedUrls::run(GetFormSample4(), batch(), _Response);
}

// Needs an answer kept by an earlier GetAPIRoutine; before that the list is empty and the batch
// ends at once through finishBatch.
engine::Routine APIGetFileSample::OnReloadData() {
    return signedUrls::downloadEach(_Response.data, batch());
}

void APIGetFileSample::FinishDownload(const engine::WebRequest& body, const std::string& fileName) {
    GetDlAssets::isDlAssets->DlRunning.remove(this, &APIGetFileSample::FinishDownload);
    // Leaving on a failed save skips the count check, so a last file that could not be written
    // neither ends the batch nor earns the stamp.
    if (!SaveAssets::saveAssets->keep(body, MainPath::_CurrentPath->TmpDataPath() + fileName)) {
        GetDlAssets::isDlAssets->failCurrent("cannot save " + fileName);
        return;
    }
    auto& progress = *ProgressRequest::progressRequest;
    // levelUp rises as each file starts and files run one at a time, so counting from 0 the third
    // save of three finds 3 == 3.
    if (progress.lenghtData == progress.levelUp) finishBatch();
}

void APIGetFileSample::finishBatch() {
    ProgressRequest::progressRequest->isDownloadProgress = false;
    // settleDownloads runs first because its result decides whether the stamp is stored; the scene
    // changes only after that.
    GetFileReources::instance->commitGeneration(settleDownloads());
    LoadSceneManager::loadSceneManager->LoadMyScene("LoginScene");
}

namespace {
const auto operations = engine::operationsOf<GetFileReources>("GetFileReources")
                            .add("LoadAssets", &GetFileReources::LoadAssets);
const auto sampleOperations = engine::operationsOf<APIGetFileSample>("APIGetFileSample")
                                  .add("GetAPIData", &APIGetFileSample::GetAPIData);
} // namespace

} // namespace varnelar
