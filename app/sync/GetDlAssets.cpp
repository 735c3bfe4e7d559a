#include "app/sync/GetDlAssets.h"

#include "app/foundation/ConfigSettingAPI.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/ProgressRequest.h"
#include "app/sync/Protocol.h"
#include "engine/core/Log.h"

namespace varnelar {

void GetDlAssets::isAssets(const std::string& link, const std::string& nameFile) {
    if (_IsRunning) return;
    fileName = nameFile;
    _IsRunning = true;
    startRoutine(GetDataAsset(link + nameFile));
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
    if (ProgressRequest::progressRequest) ProgressRequest::progressRequest->webRequest = request;
    request->send();
    co_await *request;
    if (request->isNetworkError() || request->isHttpError()) {
        showFailureNotice(protocol::failureOf(*request));
        co_return; // the slot stays busy
    }
    _handlerFailed = false;
    DlRunning.raise(*request, fileName);
    if (!_handlerFailed) _IsRunning = false;
}

} // namespace varnelar
