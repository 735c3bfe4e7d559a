#pragma once
// The content service: the signed-URL endpoints and the stored files, over plain HTTP and
// HTTPS from one process. Start it, read the bound ports, stop it; it keeps no state of its
// own, so any number of copies can serve one storage.
#include "service/ServiceConfig.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace service {

class ContentService {
public:
    explicit ContentService(ServiceConfig config);
    ~ContentService(); // stops
    ContentService(const ContentService&) = delete;
    ContentService& operator=(const ContentService&) = delete;

    // Where the one line per request goes (method, path, status, bytes, milliseconds); the
    // engine log by default. Called from one log thread of the service, in the order the
    // answers finished; stop() returns after the last line. Set before start().
    void setRequestLog(std::function<void(std::string_view)> log);
    // The same, with the lines that came together in one call (one write for a busy log).
    void setRequestLogBatches(std::function<void(const std::vector<std::string>& lines)> log);

    // Binds the listeners and starts serving. Throws std::runtime_error when the config is
    // unusable, the storage folder is missing, a TLS file cannot be loaded or an address
    // cannot be bound.
    void start();
    // Stops accepting, finishes the requests in flight and joins the workers. Idempotent.
    void stop();

    int httpPort() const;  // 0 without a plain listener
    int httpsPort() const; // 0 without a TLS listener

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace service
