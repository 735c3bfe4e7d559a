#pragma once
// HTTP(S) GET and form POST, and reads of file:// URLs, advanced by the frame loop: every frame's
// poll stage moves all running requests on without blocking, and a request that finishes becomes
// done in that frame (its `completed` list is raised there, on the main thread). Routines wait
// for one with `co_await *request`.
//
//   auto request = WebRequest::get(url);
//   request->send();
//   co_await *request;
//   if (request->isNetworkError() || request->isHttpError()) ...
//
// Peer and host verification are always on; the CA file can be replaced process-wide.
#include "engine/core/Event.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace engine {

class FormData;

namespace detail {
class CurlEasy;
class FileReader;
class NetPump;
} // namespace detail

class WebRequest {
public:
    static std::unique_ptr<WebRequest> get(std::string url);
    // POSTs the form's body as application/x-www-form-urlencoded.
    static std::unique_ptr<WebRequest> post(std::string url, const FormData& form);

    // A request destroyed while it runs is taken out of the transfer loop; nothing is raised.
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Starts the transfer on the running Runtime. A request is sent once.
    void send();
    // Ends a running request now: done, network error "Request aborted", `completed` raised.
    // Does nothing when the request is not running.
    void abort();

    const std::string& url() const { return _url; }
    const std::string& method() const { return _method; }

    bool isDone() const { return _state == State::Done; }
    // The transfer failed: no connection, TLS or certificate failure, a missing file, abort.
    bool isNetworkError() const { return _networkError; }
    // The server answered with a status of 400 or more; the body is what it sent.
    bool isHttpError() const { return _responseCode >= 400; }
    // HTTP status of the last response; 0 for file URLs and when no response came.
    long responseCode() const { return _responseCode; }
    // Empty on success.
    const std::string& error() const { return _error; }

    // 0 before the first byte; received / expected while the size is known, else 0; 1 when done.
    float downloadProgress() const;
    std::uint64_t downloadedBytes() const { return _body.size(); }
    // The body received so far; complete once done.
    const std::string& text() const { return _body; }
    std::span<const std::uint8_t> data() const {
        return {reinterpret_cast<const std::uint8_t*>(_body.data()), _body.size()};
    }

    // Raised once, when the request becomes done, whatever the outcome.
    Event<WebRequest&> completed;

    // PEM file of the certificate authorities to trust instead of the system's; empty restores
    // the system bundle. Applies to requests sent afterwards.
    static void setCaFile(std::string path);
    static std::string caFile();

private:
    friend class detail::NetPump;
    enum class State { Created, Running, Done };

    WebRequest(std::string method, std::string url, std::string body);

    std::string _method;
    std::string _url;
    std::string _upload;
    State _state = State::Created;
    bool _networkError = false;
    long _responseCode = 0;
    std::string _error;
    std::string _body;
    std::int64_t _expectedBytes = -1; // -1 while unknown

    std::unique_ptr<detail::CurlEasy> _easy;   // http and https
    std::unique_ptr<detail::FileReader> _file; // file URLs, once opened
    std::weak_ptr<detail::NetPump> _pump;      // expires with the Runtime
};

} // namespace engine
