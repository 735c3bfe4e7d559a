#include "engine/net/WebRequest.h"

#include "engine/net/FormData.h"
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

} // namespace

WebRequest::WebRequest(std::string method, std::string url, std::string body)
    : _method(std::move(method)), _url(std::move(url)), _upload(std::move(body)) {}

WebRequest::~WebRequest() {
    if (auto pump = _pump.lock()) pump->remove(*this);
}

std::unique_ptr<WebRequest> WebRequest::get(std::string url) {
    return std::unique_ptr<WebRequest>(new WebRequest("GET", std::move(url), {}));
}

std::unique_ptr<WebRequest> WebRequest::post(std::string url, const FormData& form) {
    return std::unique_ptr<WebRequest>(new WebRequest("POST", std::move(url), form.body()));
}

void WebRequest::send() {
    assert(_state == State::Created &&
           "WebRequest::send(): a request is sent once; make a new one");
    if (_state != State::Created) return;
    auto pump = detail::NetPump::current();
    pump->start(*this);
    _state = State::Running;
    _pump = pump;
}

void WebRequest::abort() {
    if (_state != State::Running) return;
    if (auto pump = _pump.lock()) pump->remove(*this);
    _easy.reset();
    _file.reset();
    _state = State::Done;
    _networkError = true;
    _error = "Request aborted";
    completed.raise(*this);
}

float WebRequest::downloadProgress() const {
    if (_state == State::Done) return 1;
    if (_body.empty() || _expectedBytes <= 0) return 0;
    return std::min(1.0f, static_cast<float>(static_cast<double>(_body.size()) /
                                             static_cast<double>(_expectedBytes)));
}

void WebRequest::setCaFile(std::string path) {
    std::lock_guard lock(g_caMutex);
    g_caFile = std::move(path);
}

std::string WebRequest::caFile() {
    std::lock_guard lock(g_caMutex);
    return g_caFile;
}

} // namespace engine
