/*
 * Turns a signed-URL form into files fetched one after another. run awaits request, which posts
 * the form and refuses an answer that leaves out an asked file, then stores the answer in kept and
 * awaits downloadEach. That routine drives the shared GetDlAssets and ProgressRequest components,
 * while the batch's callbacks tie in the caller. An empty optional from request stops run, the
 * failure notice having been requested already.
 */
#include "app/sync/SignedUrls.h"

#include "app/foundation/ConfigSettingAPI.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/NotifyScript.h"
#include "app/sync/ProgressRequest.h"
#include "app/sync/Protocol.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"

#include <unordered_set>

namespace varnelar::signedUrls {

engine::Routine request(engine::FormData form, std::optional<Response>& out, const char* who,
                        Splitter fileName, std::vector<std::string> asked) {
    out.reset();
    auto address = ConfigSettingAPI::configSet->getApiAddress();
    if (!address) {
        showFailureNotice(FailureCause::NoConfig,
                          "no API address is configured for this endpoint kind");
        co_return;
    }
    auto post = engine::WebRequest::post(*address, form);
    post->setMaxMemoryBytes(protocol::MaxJsonAnswer);
    post->send();
    co_await *post;
    if (post->isNetworkError() || post->isHttpError()) {
        showFailureNotice(*post);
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
    // Entries without a URL or an acceptable file name go first, so the completeness check below
    // counts them as missing.
    std::erase_if(out->data, [&](const Data& d) {
        return d.url.empty() || !protocol::checkFileName(fileName(d.metadata.Key), who);
    });
    // An answer short of a file would leave that file deleted or never fetched while the batch
    // still ends as done.
    std::unordered_set<std::string> listed;
    for (const Data& d : out->data)
        listed.insert(fileName(d.metadata.Key));
    const std::size_t wanted = asked.size();
    // wanted was taken before this erase, so what remains in asked is the missing part: three
    // asked and one absent reads "2 of the 3".
    std::erase_if(asked, [&](const std::string& name) { return listed.contains(name); });
    if (!asked.empty()) {
        std::string why = "the signed-URL answer lists " + std::to_string(wanted - asked.size()) +
                          " of the " + std::to_string(wanted) + " files asked for (\"" +
                          asked.front() + "\" is missing)";
        engine::Log::warning(std::string(who) + ": " + why);
        showFailureNotice(std::move(why));
        // Emptied again so that run stops and no file of a partial answer is downloaded.
        out.reset();
    }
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
    co_await request(std::move(form), response, batch.who, batch.fileName, batch.asked);
    if (!response) co_return;
    kept = std::move(*response);
    co_await downloadEach(kept.data, std::move(batch));
}

// files is taken by value because the routine can span many frames, while the caller's list, such
// as _Response.data, may be replaced meanwhile.
engine::Routine downloadEach(std::vector<Data> files, Batch batch) {
    if (batch.inPlace) {
        const std::size_t listed = files.size();
        // Pruned before beginBatch, so lenghtData counts just the files to fetch and
        // FinishDownload's comparison can come out equal.
        std::erase_if(files, batch.inPlace);
        if (!files.empty())
            engine::Log::info(std::string(batch.who) + ": " + std::to_string(files.size()) +
                              " of the " + std::to_string(listed) +
                              " listed files are missing or differ from the listing; "
                              "fetching them");
    }
    beginBatch(files.size());
    if (files.empty()) {
        // No download means no finish handler will run, so the batch has to be ended here.
        if (batch.nothing) batch.nothing();
        co_return;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Data& element = files[i];
        // Raising levelUp to 2 while the first of two files is still running would let its save
        // see 2 == 2 and end the batch early.
        while (GetDlAssets::isDlAssets->IsRunning())
            co_await engine::wait::nextFrame();
        ProgressRequest::progressRequest->levelUp += 1;
        batch.listen();
        const std::string name = batch.fileName(element.metadata.Key);
        std::optional<GetDlAssets::Upcoming> after;
        if (i + 1 < files.size()) {
            const Data& next = files[i + 1];
            const std::string nextName = batch.fileName(next.metadata.Key);
            after = GetDlAssets::Upcoming{next.url, nextName, next.metadata.Size,
                                          next.metadata.ETag, batch.folder + nextName};
        }
        // These three calls describe the current file and the one after it, so they come before
        // isAssets asks for the download; the last file passes an empty after.
        GetDlAssets::isDlAssets->fetchAfter(std::move(after));
        GetDlAssets::isDlAssets->expectNext(element.metadata.Size, element.metadata.ETag);
        GetDlAssets::isDlAssets->downloadInto(batch.folder + name);
        GetDlAssets::isDlAssets->isAssets(element.url, name);
    }
}

} // namespace varnelar::signedUrls
