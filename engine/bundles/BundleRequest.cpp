/*
 * Chains a web transfer to a parse on a worker. The completion handler records a failed transfer
 * or starts the parse, and isDone() collects the outcome the first time it is asked after both
 * have ended. The accessors call isDone() themselves, so they are also right without an earlier
 * poll.
 */
#include "engine/bundles/BundleRequest.h"

#include <stdexcept>

namespace engine {

std::unique_ptr<BundleRequest> BundleRequest::get(std::string url) {
    std::unique_ptr<BundleRequest> r(new BundleRequest());
    const auto slash = url.find_last_of('/');
    r->_name = slash == std::string::npos ? url : url.substr(slash + 1);
    r->_request = WebRequest::get(std::move(url));
    // Connected before sending, so that an early completion cannot be missed.
    r->_request->completed.add(r.get(), &BundleRequest::onTransferred);
    r->_request->send();
    return r;
}

BundleRequest::~BundleRequest() {
    // The handler was registered with a raw pointer to this object.
    if (_request) _request->completed.remove(this, &BundleRequest::onTransferred);
}

void BundleRequest::onTransferred(WebRequest& request) {
    _transferred = true;
    if (request.isNetworkError() || request.isHttpError()) {
        _error = "bundle " + request.url() + ": " +
                 (request.isHttpError() ? "HTTP " + std::to_string(request.responseCode())
                                        : request.error());
        return;
    }
    // The worker gets its own copy: the request may go before the parse ends.
    auto bytes = std::make_shared<std::string>(request.text());
    _parse = std::make_shared<Task<std::shared_ptr<Bundle>>>(runInBackground([bytes, name = _name,
                                                                              url = request.url()] {
        Bundle::DecodeSlot slot;
        std::string error;
        auto bundle = Bundle::fromBytes(
            {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, name, &error);
        if (!bundle) throw std::runtime_error("bundle " + url + ": " + error);
        return bundle;
    }));
    Bundle::trackDecode([parse = _parse] { return parse->isDone(); });
}

bool BundleRequest::isDone() const {
    if (_settled) return true;
    if (!_transferred) return false;
    if (_parse && !_parse->isDone()) return false;
    // A failed transfer leaves no parse, and its error is already set.
    if (_parse) {
        try {
            _bundle = _parse->result();
        } catch (const std::exception& e) {
            _error = e.what();
        }
    }
    // Keeps the outcome fixed, so later calls do not ask the task again.
    _settled = true;
    return true;
}

const std::shared_ptr<Bundle>& BundleRequest::bundle() const {
    isDone();
    return _bundle;
}

const std::string& BundleRequest::error() const {
    isDone();
    return _error;
}

} // namespace engine
