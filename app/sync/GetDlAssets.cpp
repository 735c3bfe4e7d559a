#include "app/sync/GetDlAssets.h"

#include "app/foundation/ConfigSettingAPI.h"
#include "app/foundation/MainPath.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/ProgressRequest.h"
#include "app/sync/Protocol.h"
#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"

#include <utility>

namespace varnelar {

void GetDlAssets::isAssets(const std::string& link, const std::string& nameFile) {
    if (_IsRunning) return;
    fileName = nameFile;
    _IsRunning = true;
    startRoutine(GetDataAsset(link + nameFile));
}

void GetDlAssets::expectNext(std::int64_t size, std::string etag) {
    if (_IsRunning) return; // the next isAssets is dropped too
    _expectedSize = size;
    _expectedETag = std::move(etag);
}

void GetDlAssets::downloadInto(std::string path) {
    if (_IsRunning) return;
    _destination = std::move(path);
}

bool settleDownloads() {
    auto& slot = GetDlAssets::isDlAssets;
    if (!slot || slot->_unsynced.empty()) return true;
    const bool synced = engine::FileSystem::syncFiles(slot->_unsynced);
    if (!synced)
        engine::Log::warning("GetDlAssets: cannot sync the " +
                             std::to_string(slot->_unsynced.size()) +
                             " downloaded files to the disk");
    slot->_unsynced.clear();
    return synced;
}

void GetDlAssets::failCurrent(std::string why) {
    _handlerFailed = true;
    showFailureNotice(std::move(why));
}

engine::Routine GetDlAssets::GetDataAsset(std::string url) {
    auto& config = *ConfigSettingAPI::configSet;
    std::string rewritten =
        protocol::downloadUrl(url, "", config.hosts.content_cdn, config.getServerPath());
    engine::Log::info("Get Data Asset " + rewritten);
    std::shared_ptr<engine::WebRequest> request = engine::WebRequest::get(rewritten);
    const std::int64_t size = std::exchange(_expectedSize, 0);
    const std::string etag = std::exchange(_expectedETag, {});
    if (std::string into = std::exchange(_destination, {}); !into.empty()) {
        request->setDownloadFile(std::move(into));
        // One sync of the file system at the end of the chain (settleDownloads) instead of one
        // per file; until then a power loss can only cost files the next start fetches again.
        request->setDeferredSync(true);
    }
    // Without a listed size the ETag's MD5 is still checked, and the body is bounded all the same.
    request->setExpectedBody(size > 0 ? size : -1, protocol::md5OfETag(etag));
    request->setMaxMemoryBytes(protocol::MaxJsonAnswer); // what stays in memory is read as text
    request->setMaxFileBytes(protocol::MaxContentFile);
    if (ProgressRequest::progressRequest) ProgressRequest::progressRequest->webRequest = request;
    request->send();
    co_await *request;
    if (request->isNetworkError() || request->isHttpError()) {
        showFailureNotice(*request);
        co_return; // the slot stays busy
    }
    if (!request->downloadFile().empty()) _unsynced.push_back(request->downloadFile());
    _handlerFailed = false;
    DlRunning.raise(*request, fileName);
    if (!_handlerFailed) _IsRunning = false;
}

} // namespace varnelar
