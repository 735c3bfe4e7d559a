#pragma once
// HTTP(S) GET and form POST, and reads of file:// URLs, advanced by the frame loop: every frame's
// poll stage moves all running requests on without blocking, and a request that finishes becomes
// done in that frame (its `completed` list is raised there, on the main thread). Routines wait
// for one with `co_await *request` and go on right after that poll stage.
//
//   auto request = WebRequest::get(url);
//   request->send();
//   co_await *request;
//   if (request->isNetworkError() || request->isHttpError()) ...
//
// Peer and host verification are always on; the CA file can be replaced process-wide. A
// transfer that began on https never follows a redirect to http.
#include "engine/core/Event.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace engine {

class FormData;

namespace detail {
class BodySink;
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

    // Bodies held in memory are refused past this many bytes unless set otherwise: no answer
    // the app reads as text (JSON) comes near it.
    static constexpr std::int64_t MaxMemoryBody = 32ll * 1024 * 1024;
    // Bodies streamed to a file are refused past this many bytes unless set otherwise, so that
    // an endless body cannot fill the disk.
    static constexpr std::int64_t MaxFileBody = 4ll * 1024 * 1024 * 1024;

    // How long a transfer may take. A transfer ends as a network error when it has not
    // connected after `connectSeconds`, has run `overallSeconds` in all, or has averaged less
    // than `lowSpeedBytesPerSecond` over `lowSpeedSeconds` (a stall or a drip). 0 switches a
    // limit off.
    struct Limits {
        long connectSeconds = 15;
        long overallSeconds = 3600;
        long lowSpeedBytesPerSecond = 1024;
        long lowSpeedSeconds = 30;
    };
    // The limits of requests sent afterwards that set none of their own.
    static void setDefaultLimits(const Limits& limits);
    static Limits defaultLimits();
    void setLimits(const Limits& limits);

    // The body goes to `path` instead of memory: into a temporary file beside it as it arrives
    // (".tmp-PID-dN"), moved over `path` only once all of it arrived and passed the checks. On
    // any failure the temporary file is removed and `path` is left as it was; text() stays
    // empty. Set before send().
    void setDownloadFile(std::string path);
    // The path set by setDownloadFile; empty for a body held in memory.
    const std::string& downloadFile() const { return _downloadFile; }
    // A downloaded file is moved into place without syncing it to the disk first: a crash of
    // the process still sees the old file or the whole new one, but after a power loss the new
    // one may be empty. For batches that sync once at their end (FileSystem::syncFiles)
    // before they count on their files. Set before send().
    void setDeferredSync(bool deferred) { _deferredSync = deferred; }
    // The body must be exactly `bytes` long and, when given, have this MD5 (hex). Checked as it
    // arrives (a longer body is cut off at once) and at its end; a mismatch is a network error.
    void setExpectedBody(std::int64_t bytes, std::string md5Hex = {});
    // A downloaded file's MD5 check may end after its transfer: once the last byte is written and
    // the lengths are right, transferEnded() is true and the connection takes the next request,
    // while the check (of a file large enough to be hashed on a thread of its own) reads the
    // file on. The request becomes done, the file moved into place or the check's failure
    // reported, only when the check ends. Set before send().
    void setCheckMayTrail(bool trail) { _checkMayTrail = trail; }
    void setMaxMemoryBytes(std::int64_t bytes) { _maxMemory = bytes; }
    void setMaxFileBytes(std::int64_t bytes) { _maxFile = bytes; }

    // Starts the transfer on the running Runtime. A request is sent once.
    void send();
    // Ends a running request now: done, network error "Request aborted", `completed` raised.
    // Does nothing when the request is not running.
    void abort();

    const std::string& url() const { return _url; }
    const std::string& method() const { return _method; }

    bool isDone() const { return _state == State::Done; }
    // Becomes done at the poll stage only: a routine awaiting it resumes right after that stage.
    static constexpr bool finishesAtPoll = true;
    // Every byte is in and the lengths were right, the MD5 check maybe still running (see
    // setCheckMayTrail); true once done, whatever the outcome.
    bool transferEnded() const { return _transferEnded || isDone(); }
    // `co_await request->untilTransferEnded()` resumes right after the poll stage in which
    // transferEnded() became true.
    struct TransferEnd {
        const WebRequest* request;
        bool isDone() const { return request->transferEnded(); }
        static constexpr bool finishesAtPoll = true;
    };
    TransferEnd untilTransferEnded() const { return {this}; }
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
    std::uint64_t downloadedBytes() const;
    // The body received so far; complete once done.
    const std::string& text() const { return _body; }
    std::span<const std::uint8_t> data() const {
        return {reinterpret_cast<const std::uint8_t*>(_body.data()), _body.size()};
    }

    // Raised once, when the request becomes done, whatever the outcome.
    Event<WebRequest&> completed;

    // For headless tools that step frames back to back: blocks the calling thread up to
    // `maxMilliseconds` until a running transfer has bytes to move (at once when one has), or
    // sleeps that long when none has run for a few calls, so that the next frame reads them
    // without a busy loop.
    // A frame loop paced by a display never calls it.
    static void waitForTransfers(int maxMilliseconds);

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
    std::string _startError;          // the download file could not be begun
    std::int64_t _expectedBytes = -1; // announced length; -1 while unknown
    std::int64_t _received = 0;
    std::int64_t _maxMemory = MaxMemoryBody;
    std::int64_t _maxFile = MaxFileBody;
    std::optional<Limits> _limits;
    std::string _downloadFile;
    bool _deferredSync = false;
    bool _checkMayTrail = false;
    bool _transferEnded = false; // the check still runs (only with _checkMayTrail)
    std::int64_t _expectedBody = -1;
    std::string _expectedMd5;
    std::unique_ptr<detail::BodySink> _sink; // while running

    std::unique_ptr<detail::CurlEasy> _easy;   // http and https
    std::unique_ptr<detail::FileReader> _file; // file URLs, once opened
    std::weak_ptr<detail::NetPump> _pump;      // expires with the Runtime
};

} // namespace engine
