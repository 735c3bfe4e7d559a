#pragma once
// The single download slot of the start-up chain: one file at a time; a request made while the
// slot is busy is dropped; a failed download leaves it busy for the rest of the run.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/net/WebRequest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnelar {

class GetDlAssets : public engine::BehaviourComponent<GetDlAssets> {
public:
    static inline engine::Ref<GetDlAssets> isDlAssets;

    // The finished download (body as bytes and text) and the file name handed over with it.
    engine::Event<const engine::WebRequest&, const std::string&> DlRunning;
    std::string fileName;

    bool IsRunning() const { return _IsRunning; }
    void setIsRunning(bool running) { _IsRunning = running; }

    void isAssets(const std::string& link, const std::string& nameFile);
    // What the signed-URL answer says of the next file: its size (<= 0: unknown) and ETag. The
    // download must match them (a plain-MD5 ETag is checked against the body's MD5, with or
    // without a size); a body cut short, too long, past protocol::MaxContentFile or not the
    // listed file fails like any failed download.
    void expectNext(std::int64_t size, std::string etag);
    // The next download goes straight to this file: into a temporary file beside it as it
    // arrives, moved over it once it passed its checks; the handlers then find it in place and
    // the body holds no bytes. Without it the body is held in memory, bounded as a JSON answer.
    void downloadInto(std::string path);
    // The file a batch hands over after the next one (its link and name as isAssets takes them,
    // with what expectNext and downloadInto would say of it). Once the next file's transfer has
    // ended (its MD5 check may still run on beside it) or it was done whole, that file's
    // transfer starts, before the handlers and the next frame, and it is taken up when isAssets
    // asks for the same file. Nothing of the order
    // changes: each file is still handed over, saved and counted after the one before it.
    struct Upcoming {
        std::string link, name;
        std::int64_t size = 0;
        std::string etag, into;
    };
    void fetchAfter(std::optional<Upcoming> upcoming);
    engine::Routine GetDataAsset(std::string url);

    // A handler could not keep what it received: the notice goes up and the slot stays busy,
    // as after a failed download.
    void failCurrent(std::string why);

protected:
    void onCreate() override { isDlAssets = this; }

private:
    bool _IsRunning = false;
    bool _handlerFailed = false;
    std::int64_t _expectedSize = 0;
    std::string _expectedETag;
    std::string _destination;
    std::vector<std::string> _unsynced; // downloaded, not yet synced to the disk
    std::optional<Upcoming> _upcoming;
    // The upcoming file's transfer, started early, what it was started for and its address.
    std::shared_ptr<engine::WebRequest> _early;
    Upcoming _earlyFor;
    std::string _earlyUrl;
    void startUpcoming();
    friend bool settleDownloads();

    ENGINE_FIELDS(DlRunning, fileName, _IsRunning, _handlerFailed, _expectedSize, _expectedETag,
                  _destination)
};

// Makes the chain's downloads durable (they are moved into place unsynced, one sync for all);
// called before the stamp that vouches for them is stored and before the chain ends.
bool settleDownloads();

} // namespace varnelar
