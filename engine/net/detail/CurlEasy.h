#pragma once
// One curl easy handle set up the one way the engine allows: http and https only (redirects
// too, and never from https down to http), peer and host verified, within the request's time
// limits.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace engine::detail {

class BodySink;

class CurlEasy {
public:
    struct Setup {
        const std::string& url;
        const std::string* postBody; // null for GET
        const std::string& caFile;   // empty: the system bundle
        long connectSeconds, overallSeconds, lowSpeedBytesPerSecond, lowSpeedSeconds;
    };
    // A success's body goes to `sink`; an error answer's (status >= 400) first 64 KiB to
    // `errorBody`. `expectedBytes` gets the announced length once the first bytes arrive. All
    // must outlive the handle.
    CurlEasy(const Setup& setup, BodySink& sink, std::string& errorBody,
             std::int64_t& expectedBytes);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* handle() const { return _handle; }
    long responseCode() const;
    std::string errorText(CURLcode result) const;
    // Why the body was refused, when it was.
    const std::string& sinkError() const { return _sinkError; }

    // Bytes arriving after this moment wait (the transfer pauses) for the next frame's poll, so
    // that a fast link cannot make one frame's reads arbitrarily long.
    static inline std::chrono::steady_clock::time_point readUntil =
        std::chrono::steady_clock::time_point::max();
    // Goes on with a transfer that paused at a frame's end; false when it had not paused.
    bool resume();
    // Paused with bytes held for the next poll.
    bool paused() const { return _paused; }

private:
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);

    CURL* _handle;
    curl_slist* _headers = nullptr;
    BodySink& _sink;
    std::string& _errorBody;
    std::int64_t& _expectedBytes;
    bool _sizeChecked = false;
    bool _paused = false;
    bool _errorAnswer = false;
    std::string _sinkError;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace engine::detail
