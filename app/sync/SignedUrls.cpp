#include "app/sync/SignedUrls.h"

#include "app/foundation/ConfigSettingAPI.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/ProgressRequest.h"
#include "app/sync/Protocol.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"

namespace varnelar::signedUrls {

engine::Routine request(engine::FormData form, std::optional<Response>& out, const char* who,
                        Splitter fileName) {
    out.reset();
    auto address = ConfigSettingAPI::configSet->getApiAddress();
    if (!address) {
        showFailureNotice("no API address is configured for this endpoint kind");
        co_return;
    }
    auto post = engine::WebRequest::post(*address, form);
    post->send();
    co_await *post;
    if (post->isNetworkError() || post->isHttpError()) {
        showFailureNotice(protocol::failureOf(*post));
        co_return;
    }
    auto response = engine::json::read<Response>(post->text());
    if (!response) {
        engine::Log::warning(std::string(who) +
                             ": the signed-URL response cannot be read: " + response.error());
        showFailureNotice("the signed-URL response cannot be read: " + response.error());
        co_return;
    }
    out = std::move(response).value();
    std::erase_if(out->data, [&](const Data& d) {
        return d.url.empty() || !protocol::checkFileName(fileName(d.metadata.Key), who);
    });
}

void beginBatch(std::size_t files) {
    auto& progress = *ProgressRequest::progressRequest;
    progress.lenghtData = static_cast<std::int32_t>(files);
    if (auto& m = LoadSceneManager::loadSceneManager; m && m->ScreenLoad())
        m->ScreenLoad()->setActive(true);
    progress.isDownloadProgress = true;
}

} // namespace varnelar::signedUrls

namespace varnelar::signedUrls {

engine::Routine run(engine::FormData form, Batch batch, Response& kept) {
    std::optional<Response> response;
    co_await request(std::move(form), response, batch.who, batch.fileName);
    if (!response) co_return;
    kept = std::move(*response);
    co_await downloadEach(kept.data, std::move(batch));
}

engine::Routine downloadEach(std::vector<Data> files, Batch batch) {
    beginBatch(files.size());
    if (files.empty()) {
        if (batch.nothing) batch.nothing();
        co_return;
    }
    for (const Data& element : files) {
        while (GetDlAssets::isDlAssets->IsRunning())
            co_await engine::wait::nextFrame();
        ProgressRequest::progressRequest->levelUp += 1;
        batch.listen();
        GetDlAssets::isDlAssets->expectNext(element.metadata.Size, element.metadata.ETag);
        GetDlAssets::isDlAssets->isAssets(element.url, batch.fileName(element.metadata.Key));
    }
}

} // namespace varnelar::signedUrls
