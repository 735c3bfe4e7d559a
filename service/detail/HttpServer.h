#pragma once
// The HTTP/1.1 server under the content service, on Beast and Asio: a few I/O threads serve
// any number of connections; framing is strict (a malformed request is answered 400 and the
// connection closed, so no byte of it can run as a second request); bodies are bounded while
// they arrive; a whole request header must arrive within one deadline; stop() ends within a
// bounded grace time. Private to the service: Beast stays out of its public headers.
#include "service/Storage.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace service::detail {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;

// Beast's header values as standard views.
inline std::string_view view(boost::beast::string_view text) {
    return {text.data(), text.size()};
}

// What a route answers: a text body, or `length` bytes of `file` from `first`. Content-Length
// and Connection are the server's; HEAD gets the headers of the GET answer.
struct Answer {
    http::status status = http::status::ok;
    http::fields headers;
    std::string body;
    std::shared_ptr<const StoredFile> file;
    std::int64_t first = 0;
    std::int64_t length = 0;
};

struct ServerLimits {
    std::size_t maxBodyBytes = 64 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024; // request line and header fields together
    // From accepting (or from the previous answer) to the end of the request header, TLS
    // handshake included; the body then gets as long again.
    std::chrono::milliseconds headerTimeout{10000};
    // A client that takes no bytes of an answer for this long is dropped.
    std::chrono::milliseconds writeTimeout{30000};
    // How long stop() lets answers in flight finish before it cuts them.
    std::chrono::milliseconds stopGrace{1000};
};

// One answered request, for the request log.
struct Exchange {
    std::string_view method; // "-" when no request line could be read
    std::string_view path;   // percent-decoded, without the query; "-" as above
    int status;
    std::uint64_t bodyBytes;
    double milliseconds;
};

struct Routes {
    // Runs on an I/O thread once a whole request is read; `path` is percent-decoded, `query`
    // is the raw text after "?". May throw: the client then gets a 500.
    std::function<void(const Request&, const std::string& path, std::string_view query, Answer&)>
        answer;
    // Fills a refusal the server makes itself (framing, limits, internal errors).
    std::function<void(int status, const std::string& message, Answer&)> refuse;
    std::function<void(const Exchange&)> log;
};

class HttpServer {
public:
    HttpServer(Routes routes, ServerLimits limits, int threads);
    ~HttpServer(); // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds a listener (before start); `tls` makes it a TLS listener. Returns the bound port.
    // Throws std::runtime_error when the address cannot be bound.
    int listen(const std::string& host, int port, std::shared_ptr<boost::asio::ssl::context> tls);
    void start();
    // Stops accepting, closes idle connections, lets answers in flight finish for the grace
    // time, cuts the rest and joins the threads. Idempotent.
    void stop();

    struct Impl; // defined in the source only

private:
    std::unique_ptr<Impl> _impl;
};

} // namespace service::detail
