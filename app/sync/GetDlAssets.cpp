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

void GetDlAssets::fetchAfter(std::optional<Upcoming> upcoming) {
    if (_IsRunning) return; // the next isAssets is dropped too
    _upcoming = std::move(upcoming);
}

namespace {

std::string addressOf(const std::string& url) {
    auto& config = *ConfigSettingAPI::configSet;
    return protocol::downloadUrl(url, "", config.hosts.content_cdn, config.getServerPath());
}

std::shared_ptr<engine::WebRequest> downloadRequest(const std::string& address, std::int64_t size,
                                                    const std::string& etag, std::string into) {
    std::shared_ptr<engine::WebRequest> request = engine::WebRequest::get(address);
    if (!into.empty()) {
        request->setDownloadFile(std::move(into));
        // One sync of the file system at the end of the chain (settleDownloads) instead of one
        // per file; until then a power loss can only cost files the next start fetches again.
        request->setDeferredSync(true);
        // The next file's transfer need not wait for this one's MD5 (see fetchAfter).
        request->setCheckMayTrail(true);
    }
    // Without a listed size the ETag's MD5 is still checked, and the body is bounded all the same.
    request->setExpectedBody(size > 0 ? size : -1, protocol::md5OfETag(etag));
    request->setMaxMemoryBytes(protocol::MaxJsonAnswer); // what stays in memory is read as text
    request->setMaxFileBytes(protocol::MaxContentFile);
    return request;
}

} // namespace

void GetDlAssets::startUpcoming() {
    if (!_upcoming || _early) return;
    _earlyFor = *std::exchange(_upcoming, std::nullopt);
    _earlyUrl = addressOf(_earlyFor.link + _earlyFor.name);
    _early = downloadRequest(_earlyUrl, _earlyFor.size, _earlyFor.etag, _earlyFor.into);
    _early->send();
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
    std::string rewritten = addressOf(url);
    engine::Log::info("Get Data Asset " + rewritten);
    const std::int64_t size = std::exchange(_expectedSize, 0);
    const std::string etag = std::exchange(_expectedETag, {});
    std::string into = std::exchange(_destination, {});
    std::shared_ptr<engine::WebRequest> request = std::exchange(_early, nullptr);
    // The early transfer is this file's only when it went to the same address for the same
    // file with the same expectations; otherwise it is dropped (its temporary file with it).
    if (request && !(_earlyUrl == rewritten && _earlyFor.into == into && _earlyFor.size == size &&
                     _earlyFor.etag == etag))
        request.reset();
    if (!request) {
        request = downloadRequest(rewritten, size, etag, std::move(into));
        request->send();
    }
    if (ProgressRequest::progressRequest) ProgressRequest::progressRequest->webRequest = request;
    if (!request->transferEnded()) {
        auto ended = request->untilTransferEnded();
        co_await ended;
    }
    // A request already done is not awaited: every wait lasts at least until the next frame.
    if (!request->isDone()) {
        startUpcoming(); // while this file's check runs on
        co_await *request;
    }
    if (request->isNetworkError() || request->isHttpError()) {
        _early.reset(); // the batch stops here: the file after this one is not fetched on
        _upcoming.reset();
        showFailureNotice(*request);
        co_return; // the slot stays busy
    }
    if (!request->downloadFile().empty()) _unsynced.push_back(request->downloadFile());
    // The next file need not wait for this one's handlers and the next frame either.
    startUpcoming();
    _handlerFailed = false;
    DlRunning.raise(*request, fileName);
    if (!_handlerFailed) {
        _IsRunning = false;
    } else {
        _early.reset();
        _upcoming.reset();
    }
}

} // namespace varnelar
