#include "engine/net/detail/NetPump.h"

#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/net/detail/BodySink.h"
#include "engine/net/detail/CurlEasy.h"
#include "engine/net/detail/FileReader.h"
#include "engine/net/detail/FileUrl.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

namespace engine::detail {
namespace {

// File bytes read per frame over all file requests; a few milliseconds of work at most.
constexpr std::size_t fileBytesPerFrame = 4 * 1024 * 1024;
// How long a frame's poll keeps reading while bytes keep coming: one read per frame would let
// the socket fill and the sender stall between frames, so that a download moves at the frame
// rate rather than the wire's.
constexpr auto httpBudgetPerFrame = std::chrono::microseconds(3000);

// Only one Runtime exists at a time, and its pump dies with it, so one slot is enough.
std::weak_ptr<NetPump> g_pump;

} // namespace

// The slot is a weak pointer, so once the hook that owns the pump is gone, lock() fails and the
// next Runtime gets a pump of its own.
std::shared_ptr<NetPump> NetPump::current() {
    Runtime& runtime = Runtime::current();
    if (auto pump = g_pump.lock()) return pump;
    auto pump = std::make_shared<NetPump>();
    runtime.addHook(Stage::Poll, [pump] {
        // A hook may move in the runtime's list while it runs; keep the pump by value.
        auto self = pump;
        self->poll();
    });
    g_pump = pump;
    return pump;
}

// curl's global setup runs once per process although pumps come and go. A throw here leaves g_pump
// and the hooks as they were, because current() touches both only after the pump is built.
NetPump::NetPump() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _multi = curl_multi_init();
    if (!_multi) throw std::bad_alloc();
}

NetPump::~NetPump() {
    // curl wants an easy handle taken out of the multi handle before either is destroyed. The
    // CurlEasy was given the sink, so it goes before the sink does.
    for (WebRequest* request : _running) {
        if (request->_easy) curl_multi_remove_handle(_multi, request->_easy->handle());
        request->_easy.reset();
        request->_file.reset();
        request->_sink.reset();
        request->_state = WebRequest::State::Done;
        request->_networkError = true;
        request->_error = "Request aborted: the runtime shut down";
    }
    curl_multi_cleanup(_multi);
}

void NetPump::start(WebRequest& request) {
    request._sink = std::make_unique<BodySink>(request._body, request._maxMemory, request._maxFile);
    request._sink->expect(request._expectedBody, request._expectedMd5);
    if (request._deferredSync) request._sink->deferSync();
    // A check that ends after its transfer wakes a headless wait (curl_multi_wakeup may be
    // called from any thread).
    if (request._checkMayTrail) request._sink->mayTrail();
    if (request._checkMayTrail)
        request._sink->whenHashed([multi = _multi] { curl_multi_wakeup(multi); });
    if (!request._downloadFile.empty() &&
        !request._sink->toFile(request._downloadFile, request._startError)) {
        _running.push_back(&request); // fails at the next poll, as every failure does
        return;
    }
    if (!isFileUrl(request._url)) {
        std::string caFile = WebRequest::caFile();
        const std::string* post = request._method == "POST" ? &request._upload : nullptr;
        const WebRequest::Limits limits =
            request._limits ? *request._limits : WebRequest::defaultLimits();
        request._easy = std::make_unique<CurlEasy>(
            CurlEasy::Setup{request._url, post, caFile, limits.connectSeconds,
                            limits.overallSeconds, limits.lowSpeedBytesPerSecond,
                            limits.lowSpeedSeconds},
            *request._sink, request._body, request._expectedBytes);
        curl_easy_setopt(request._easy->handle(), CURLOPT_PRIVATE, &request);
        CURLMcode added = curl_multi_add_handle(_multi, request._easy->handle());
        if (added != CURLM_OK)
            throw std::runtime_error(std::string("WebRequest::send(): cannot start transfer: ") +
                                     curl_multi_strerror(added));
        // The request leaves now rather than at the next poll, so that an answer can be in by
        // then; what finishes is still read there.
        CurlEasy::readUntil = std::chrono::steady_clock::now() + httpBudgetPerFrame;
        curl_multi_perform(_multi, &_curlRunning);
        CurlEasy::readUntil = std::chrono::steady_clock::time_point::max();
    }
    // File URLs are opened by the next poll, so that even a failure shows up in a frame.
    _running.push_back(&request);
}

void NetPump::remove(WebRequest& request) {
    if (request._easy) curl_multi_remove_handle(_multi, request._easy->handle());
    std::erase(_running, &request);
    // Emptied, not erased: raiseCompleted() may be walking this list by index when a handler
    // destroys a request.
    std::replace(_finished.begin(), _finished.end(), &request, static_cast<WebRequest*>(nullptr));
}

void NetPump::waitForTransfers(int timeoutMs) {
    auto pump = g_pump.lock();
    // A transfer paused at the frame's budget has its bytes already: the next frame reads them.
    if (pump && std::any_of(pump->_running.begin(), pump->_running.end(),
                            [](const WebRequest* r) { return r->_easy && r->_easy->paused(); }))
        return;
    bool checked = false;
    const bool checking = pump && pump->hasCheckPending(checked);
    if (checked) return; // a check is in: the next poll ends its request
    // So has one that ended in the last perform (curl has no socket left to wait on for it).
    if (pump && pump->_curlRunning < std::count_if(
                                         pump->_running.begin(), pump->_running.end(),
                                         [](const WebRequest* r) { return r->_easy != nullptr; }))
        return;
    // The frames right after a transfer ends usually start the next one (a chain's next step),
    // so a few of them go by without a sleep; a longer pause sleeps rather than spins.
    constexpr int framesBeforeSleeping = 4;
    static int idleWaits = 0;
    // The hash thread wakes the poll when it is done.
    if (pump && (checking || pump->hasHttp())) {
        idleWaits = 0;
        curl_multi_poll(pump->_multi, nullptr, 0, timeoutMs, nullptr);
        return;
    }
    if (++idleWaits <= framesBeforeSleeping) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
}

bool NetPump::hasCheckPending(bool& oneIsReady) const {
    bool pending = false;
    for (const WebRequest* request : _running)
        if (request->_transferEnded && !request->isDone() && request->_sink) {
            pending = true;
            oneIsReady |= !request->_sink->checkPending();
        }
    return pending;
}

bool NetPump::hasHttp() const {
    return std::any_of(_running.begin(), _running.end(),
                       [](const WebRequest* request) { return request->_easy != nullptr; });
}

void NetPump::waitForActivity(int timeoutMs) {
    bool checked = false;
    const bool checking = hasCheckPending(checked);
    if (!checked && (checking || hasHttp()))
        curl_multi_poll(_multi, nullptr, 0, timeoutMs, nullptr);
}

void NetPump::poll() {
    if (_running.empty()) return;
    pollHttp();
    pollChecks();
    pollFiles();
    std::erase_if(_running, [](const WebRequest* request) { return request->isDone(); });
    raiseCompleted();
}

std::int64_t NetPump::bytesReceived() const {
    std::int64_t total = 0;
    for (const WebRequest* request : _running)
        if (request->_easy && request->_sink) total += request->_sink->received();
    return total;
}

void NetPump::pollHttp() {
    int& active = _curlRunning;
    const auto until = std::chrono::steady_clock::now() + httpBudgetPerFrame;
    CurlEasy::readUntil = until;
    for (WebRequest* request : _running)
        if (request->_easy) request->_easy->resume();
    for (std::int64_t before = -1, now = bytesReceived(); before != now;
         before = now, now = bytesReceived()) {
        curl_multi_perform(_multi, &active);
        if (active == 0 || std::chrono::steady_clock::now() >= until) break;
    }
    CurlEasy::readUntil = std::chrono::steady_clock::time_point::max();
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // The message dies with the handle's removal; copy what is needed first.
        CURL* easy = message->easy_handle;
        CURLcode result = message->data.result;
        WebRequest* request = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&request));

        request->_responseCode = request->_easy->responseCode();
        std::string error;
        bool failed = result != CURLE_OK;
        if (failed)
            error = request->_easy->sinkError().empty() ? request->_easy->errorText(result)
                                                        : request->_easy->sinkError();
        const bool body = !failed && request->_responseCode < 400;
        if (!failed && !body) error = "HTTP error " + std::to_string(request->_responseCode);
        if (body) failed = !request->_sink->endTransfer(error);
        curl_multi_remove_handle(_multi, easy);
        request->_easy.reset();
        if (body && !failed) {
            // The connection is free for the next request while the check reads the file on.
            if (request->_checkMayTrail && request->_sink->checkPending()) {
                request->_transferEnded = true;
                continue;
            }
            failed = !request->_sink->finish(error);
        }
        finish(*request, failed, std::move(error));
    }
}

void NetPump::pollChecks() {
    for (WebRequest* request : _running) {
        if (!request->_transferEnded || request->isDone() || request->_sink->checkPending())
            continue;
        std::string error;
        const bool failed = !request->_sink->finish(error);
        finish(*request, failed, std::move(error));
    }
}

void NetPump::pollFiles() {
    std::size_t budget = fileBytesPerFrame;
    for (WebRequest* request : _running) {
        if (request->_easy || request->isDone() || request->_transferEnded) continue;
        std::string error;
        if (!request->_startError.empty()) {
            finish(*request, true, std::exchange(request->_startError, {}));
            continue;
        }
        if (!request->_file) {
            if (request->_method != "GET") {
                finish(*request, true, "Cannot " + request->_method + " to a file URL");
                continue;
            }
            auto path = filePathFromUrl(request->_url);
            if (!path) {
                finish(*request, true, "Not a local file URL: " + request->_url);
                continue;
            }
            request->_file = FileReader::open(*path, error);
            if (!request->_file) {
                finish(*request, true, std::move(error));
                continue;
            }
            request->_expectedBytes = request->_file->size();
        }
        if (budget == 0) continue;
        _chunk.clear();
        FileReader::Status status = request->_file->read(_chunk, budget, error);
        budget -= std::min(budget, _chunk.size());
        if (!_chunk.empty() && !request->_sink->write(_chunk.data(), _chunk.size(), error)) {
            request->_file.reset();
            finish(*request, true, std::move(error));
        } else if (status == FileReader::Status::End) {
            request->_file.reset();
            const bool failed = !request->_sink->finish(error);
            finish(*request, failed, std::move(error));
        } else if (status == FileReader::Status::Failed) {
            request->_file.reset();
            finish(*request, true, std::move(error));
        }
    }
}

void NetPump::finish(WebRequest& request, bool networkError, std::string error) {
    if (request._sink)
        request._received = std::max<std::int64_t>(request._sink->received(),
                                                   static_cast<std::int64_t>(request._body.size()));
    request._sink.reset(); // an uncommitted download file goes with it
    request._state = WebRequest::State::Done;
    request._networkError = networkError;
    request._error = std::move(error);
    _finished.push_back(&request);
}

void NetPump::raiseCompleted() {
    // Handlers may destroy other finished requests (remove() clears their slot) or send new ones.
    for (std::size_t i = 0; i < _finished.size(); ++i) {
        // The slot is emptied before the handler runs, and the request is not touched after it.
        WebRequest* request = std::exchange(_finished[i], nullptr);
        if (request) request->completed.raise(*request);
    }
    _finished.clear();
}

} // namespace engine::detail
