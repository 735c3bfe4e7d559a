/*
 * Carries one request from creation through send() to done, while the transfer itself is advanced
 * by a NetPump. send() registers the request with the current pump and keeps only a weak pointer
 * to it; abort() and the destructor use that pointer to take the request out again. The CA file
 * and the default limits are process-wide and sit behind one mutex.
 */
#include "engine/net/WebRequest.h"

#include "engine/net/FormData.h"
#include "engine/net/detail/BodySink.h"
#include "engine/net/detail/CurlEasy.h"
#include "engine/net/detail/FileReader.h"
#include "engine/net/detail/NetPump.h"

#include <algorithm>
#include <cassert>
#include <mutex>

namespace engine {
namespace {

std::mutex g_caMutex;
std::string g_caFile;
WebRequest::Limits g_limits;

} // namespace

WebRequest::WebRequest(std::string method, std::string url, std::string body)
    : _method(std::move(method)), _url(std::move(url)), _upload(std::move(body)) {}

WebRequest::~WebRequest() {
    // lock() yields null for a request that was not sent or whose pump is already gone, so there
    // is nothing to remove then.
    if (auto pump = _pump.lock()) pump->remove(*this);
}

std::unique_ptr<WebRequest> WebRequest::get(std::string url) {
    return std::unique_ptr<WebRequest>(new WebRequest("GET", std::move(url), {}));
}

std::unique_ptr<WebRequest> WebRequest::post(std::string url, const FormData& form) {
    // The body is copied here, so the form may be changed or destroyed afterwards.
    return std::unique_ptr<WebRequest>(new WebRequest("POST", std::move(url), form.body()));
}

void WebRequest::setDownloadFile(std::string path) {
    assert(_state == State::Created && "WebRequest::setDownloadFile(): set it before send()");
    _downloadFile = std::move(path);
}

void WebRequest::setExpectedBody(std::int64_t bytes, std::string md5Hex) {
    assert(_state == State::Created && "WebRequest::setExpectedBody(): set it before send()");
    _expectedBody = bytes;
    _expectedMd5 = std::move(md5Hex);
}

std::uint64_t WebRequest::downloadedBytes() const {
    // The sink holds the live count while it exists; without one, the stored count answers.
    return static_cast<std::uint64_t>(_sink ? _sink->received() : _received);
}

void WebRequest::send() {
    assert(_state == State::Created &&
           "WebRequest::send(): a request is sent once; make a new one");
    // With NDEBUG the assert vanishes, and a second send() is then ignored.
    if (_state != State::Created) return;
    auto pump = detail::NetPump::current();
    pump->start(*this);
    // Set after start(), so if that throws the request stays Created.
    _state = State::Running;
    _pump = pump;
}

void WebRequest::abort() {
    if (_state != State::Running) return;
    if (auto pump = _pump.lock()) pump->remove(*this);
    _easy.reset();
    _file.reset();
    // Must precede the sink's reset, or downloadedBytes() would lose the count.
    if (_sink) _received = _sink->received();
    _sink.reset(); // a partial download file goes with it
    _state = State::Done;
    _networkError = true;
    _error = "Request aborted";
    // Raised last, so handlers see the final state and error.
    completed.raise(*this);
}

float WebRequest::downloadProgress() const {
    if (_state == State::Done) return 1;
    const auto received = static_cast<double>(downloadedBytes());
    if (received == 0 || _expectedBytes <= 0) return 0;
    // 50 of 200 bytes gives 0.25; 300 of 200 is capped at 1.
    return std::min(1.0f, static_cast<float>(received / static_cast<double>(_expectedBytes)));
}

void WebRequest::setCaFile(std::string path) {
    std::lock_guard lock(g_caMutex);
    g_caFile = std::move(path);
}

void WebRequest::waitForTransfers(int maxMilliseconds) {
    detail::NetPump::waitForTransfers(maxMilliseconds);
}

void WebRequest::setDefaultLimits(const Limits& limits) {
    std::lock_guard lock(g_caMutex);
    g_limits = limits;
}

WebRequest::Limits WebRequest::defaultLimits() {
    std::lock_guard lock(g_caMutex);
    // Returns a copy made under the lock.
    return g_limits;
}

void WebRequest::setLimits(const Limits& limits) {
    assert(_state == State::Created && "WebRequest::setLimits(): set it before send()");
    _limits = limits;
}

std::string WebRequest::caFile() {
    std::lock_guard lock(g_caMutex);
    return g_caFile;
}

} // namespace engine
