#pragma once
// The transfer loop of one Runtime: a curl multi handle for http(s) and the file reads, moved on
// by one Stage::Poll hook without ever blocking. The hook owns the pump, so the pump goes away
// with its Runtime; requests still running then are ended as aborted, without raising anything.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class WebRequest;
}

namespace engine::detail {

class NetPump {
public:
    // The pump of the running Runtime, made and hooked in on first use.
    static std::shared_ptr<NetPump> current();

    NetPump();
    ~NetPump();
    NetPump(const NetPump&) = delete;
    NetPump& operator=(const NetPump&) = delete;

    void start(WebRequest& request);
    // Takes a request out of the loop without finishing it (abort, destruction).
    void remove(WebRequest& request);

    // For tests that step frames until a request is done: waits up to timeoutMs for socket
    // activity or a trailing check's end, so that the loop does not spin. The frame loop never
    // calls it.
    void waitForActivity(int timeoutMs);
    // The same for the running Runtime's pump; sleeps the whole time once no transfer has run for
    // a few calls.
    static void waitForTransfers(int timeoutMs);

private:
    void poll();
    void pollHttp();
    void pollFiles();
    // Transfers that ended while their MD5 check ran on: done once the check is.
    void pollChecks();
    void finish(WebRequest& request, bool networkError, std::string error);
    void raiseCompleted();
    bool hasHttp() const;
    bool hasCheckPending(bool& oneIsReady) const;
    std::int64_t bytesReceived() const;

    CURLM* _multi;
    // Transfers curl still ran after its last perform; fewer than the http requests in
    // `_running` means one ended there and waits for the next poll to be read.
    int _curlRunning = 0;
    std::vector<WebRequest*> _running;
    std::vector<WebRequest*> _finished; // done this frame, `completed` not raised yet
    std::string _chunk;                 // file bytes on their way to a body
};

} // namespace engine::detail
