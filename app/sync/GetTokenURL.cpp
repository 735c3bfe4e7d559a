/*
 * Asks the API for the signed URL of one file and raises GetURLRunning with the unparsed answer. A
 * missing address or a failed request shows the notice and raises nothing, so listeners hear of
 * success alone and must be added before OnLoadToken.
 */
#include "app/sync/GetTokenURL.h"

#include "app/foundation/ConfigSettingAPI.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/Protocol.h"
#include "engine/core/Operations.h"
#include "engine/net/WebRequest.h"

namespace varnelar {

void GetTokenURL::OnLoadToken(const std::string& nameFile) {
    startRoutine(LoadToken(nameFile));
}

// nameFile is a copy because the routine can outlive the argument OnLoadToken was given.
engine::Routine GetTokenURL::LoadToken(std::string nameFile) {
    logDevice = std::string(protocol::Device);
    auto& config = *ConfigSettingAPI::configSet;
    auto form = protocol::singlePathForm(config.apiKey(), config.VersionAPI, nameFile);
    auto address = config.getApiAddress();
    if (!address) {
        showFailureNotice(FailureCause::NoConfig,
                          "no API address is configured for this endpoint kind");
        co_return;
    }
    auto request = engine::WebRequest::post(*address, form);
    request->setMaxMemoryBytes(protocol::MaxJsonAnswer);
    request->send();
    co_await *request;
    if (request->isNetworkError() || request->isHttpError()) {
        showFailureNotice(*request);
        co_return;
    }
    GetURLRunning.raise(request->text());
}

namespace {
const auto operations =
    engine::operationsOf<GetTokenURL>("GetTokenURL").add("OnLoadToken", &GetTokenURL::OnLoadToken);
} // namespace

} // namespace varnelar
