#pragma once
// A bundle read through a web request (file://, http:// or https://): the transfer, then the
// parse on a worker thread. Wait for it with co_await; bundle() is then the bundle, or nullptr
// with error() naming the file and the reason (missing, unreadable, not a GLB, out of range).
#include "engine/bundles/Bundle.h"
#include "engine/core/Task.h"
#include "engine/net/WebRequest.h"

#include <memory>
#include <string>

namespace engine {

class BundleRequest {
public:
    // Sends at once; needs the running Runtime. The bundle is named after the URL's last part.
    static std::unique_ptr<BundleRequest> get(std::string url);
    ~BundleRequest();
    BundleRequest(const BundleRequest&) = delete;
    BundleRequest& operator=(const BundleRequest&) = delete;

    bool isDone() const;
    const std::shared_ptr<Bundle>& bundle() const;
    const std::string& error() const;
    WebRequest& request() { return *_request; }
    const std::string& url() const { return _request->url(); }

private:
    BundleRequest() = default;
    void onTransferred(WebRequest& request);

    std::unique_ptr<WebRequest> _request;
    std::string _name;
    bool _transferred = false;
    std::shared_ptr<Task<std::shared_ptr<Bundle>>> _parse;
    mutable std::shared_ptr<Bundle> _bundle;
    mutable std::string _error;
    mutable bool _settled = false;
};

} // namespace engine
