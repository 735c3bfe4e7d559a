/*
 * Gets a bundle's bytes by one of two routes and parses them in the background. A file URL starts
 * a task that both reads and parses; any other URL goes out as a web request, whose completion
 * handler starts the parse. The work reports failure by throwing, and the first isDone() after the
 * task's end turns that into the stored bundle or error text.
 */
#include "engine/bundles/BundleRequest.h"

#include "engine/bundles/detail/GltfImport.h"
#include "engine/net/detail/FileReader.h"
#include "engine/net/detail/FileUrl.h"

#include <functional>
#include <stdexcept>

namespace engine {

namespace {

std::shared_ptr<Bundle> parseBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                                   const std::string& url) {
    // Held until the function returns or throws. A file is read before this point, so waiting for
    // the slot delays only the parse.
    Bundle::DecodeSlot slot;
    std::string error;
    auto bundle = Bundle::fromBytes(bytes, name, &error);
    if (!bundle) throw std::runtime_error("bundle " + url + ": " + error);
    return bundle;
}

// The whole file, read on the worker; nothing past the loader's limit is read.
std::shared_ptr<Bundle> readFile(const std::string& url, const std::string& name) {
    auto path = detail::filePathFromUrl(url);
    if (!path) throw std::runtime_error("bundle " + url + ": not a local file URL");
    std::string error;
    auto file = detail::FileReader::open(*path, error);
    if (!file) throw std::runtime_error("bundle " + url + ": " + error);
    if (static_cast<std::uint64_t>(file->size()) > detail::MaxGlbBytes)
        throw std::runtime_error("bundle " + url + ": the file is larger than " +
                                 std::to_string(detail::MaxGlbBytes >> 20) + " MB");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(file->size()));
    for (;;) {
        // Asks for up to one byte beyond the limit: that extra byte reveals a file that grew after
        // its size was checked, and it keeps the requested amount from reaching zero at exactly
        // the limit.
        const auto status = file->read(bytes, detail::MaxGlbBytes + 1 - bytes.size(), error);
        if (status == detail::FileReader::Status::Failed)
            throw std::runtime_error("bundle " + url + ": " + error);
        if (status == detail::FileReader::Status::End) break;
        if (bytes.size() > detail::MaxGlbBytes)
            throw std::runtime_error("bundle " + url + ": the file grew past " +
                                     std::to_string(detail::MaxGlbBytes >> 20) + " MB");
    }
    return parseBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, name,
                      url);
}

} // namespace

std::unique_ptr<BundleRequest> BundleRequest::get(std::string url) {
    std::unique_ptr<BundleRequest> r(new BundleRequest());
    const auto slash = url.find_last_of('/');
    // "a/b.glb" gives "b.glb"; a URL ending in a slash gives an empty name.
    r->_name = slash == std::string::npos ? url : url.substr(slash + 1);
    r->_url = url;
    if (detail::isFileUrl(url)) {
        // There is no transfer to wait for, so isDone() depends on the parse alone.
        r->_transferred = true;
        r->parse([url, name = r->_name] { return readFile(url, name); });
        return r;
    }
    r->_request = WebRequest::get(std::move(url));
    // Added before send(), so that the completion cannot come before its handler. The handler is
    // bound to this object's address, which is why the destructor takes it off again.
    r->_request->completed.add(r.get(), &BundleRequest::onTransferred);
    r->_request->send();
    return r;
}

BundleRequest::~BundleRequest() {
    if (_request) _request->completed.remove(this, &BundleRequest::onTransferred);
}

void BundleRequest::parse(std::function<std::shared_ptr<Bundle>()> work) {
    _parse = std::make_shared<Task<std::shared_ptr<Bundle>>>(runInBackground(std::move(work)));
    // The tracker shares ownership of the task, so the task outlives a request destroyed in
    // mid-parse and still counts as running until it ends.
    Bundle::trackDecode([parse = _parse] { return parse->isDone(); });
}

// After a failed transfer no parse starts, so isDone() settles with a null bundle and this error.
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
    parse([bytes, name = _name, url = request.url()] {
        return parseBytes({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()},
                          name, url);
    });
}

// Takes the task's result once; _settled then keeps later calls from asking again.
bool BundleRequest::isDone() const {
    if (_settled) return true;
    if (!_transferred) return false;
    if (_parse && !_parse->isDone()) return false;
    if (_parse) {
        try {
            _bundle = _parse->result();
        } catch (const std::exception& e) {
            _error = e.what();
        }
    }
    _settled = true;
    return true;
}

const std::shared_ptr<Bundle>& BundleRequest::bundle() const {
    // Called for its effect: it moves a finished result into the members.
    isDone();
    return _bundle;
}

const std::string& BundleRequest::error() const {
    isDone();
    return _error;
}

} // namespace engine
