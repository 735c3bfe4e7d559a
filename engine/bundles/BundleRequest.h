#pragma once
// A bundle read from its file (file://) or through a web request (http://, https://), then
// parsed on a worker thread. Wait for it with co_await; bundle() is then the bundle, or nullptr
// with error() naming the file and the reason (missing, unreadable, not a GLB, out of range).
// Files are read on the worker, bounded only by the loader's own size limit, so that the
// memory cap of web-request bodies does not apply to them and no frame copies their bytes.
#include "engine/bundles/Bundle.h"
#include "engine/core/Task.h"
#include "engine/net/WebRequest.h"

#include <memory>
#include <string>

namespace engine {

class BundleRequest {
public:
    // Starts at once; needs the running Runtime. The bundle is named after the URL's last part.
    static std::unique_ptr<BundleRequest> get(std::string url);
    ~BundleRequest();
    BundleRequest(const BundleRequest&) = delete;
    BundleRequest& operator=(const BundleRequest&) = delete;

    bool isDone() const;
    const std::shared_ptr<Bundle>& bundle() const;
    const std::string& error() const;
    // The web request of an http(s) bundle; nullptr for a file.
    WebRequest* request() { return _request.get(); }
    const std::string& url() const { return _url; }

private:
    BundleRequest() = default;
    void onTransferred(WebRequest& request);
    void parse(std::function<std::shared_ptr<Bundle>()> work);

    std::string _url;
    std::unique_ptr<WebRequest> _request;
    std::string _name;
    bool _transferred = false;
    std::shared_ptr<Task<std::shared_ptr<Bundle>>> _parse;
    mutable std::shared_ptr<Bundle> _bundle;
    mutable std::string _error;
    mutable bool _settled = false;
};

} // namespace engine
