#pragma once
// One curl easy handle set up the one way the engine allows: http and https only (redirects
// too), peer and host verified, a connect timeout and a low-speed limit but no overall limit.
#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace engine::detail {

class CurlEasy {
public:
    struct Setup {
        const std::string& url;
        const std::string* postBody; // null for GET
        const std::string& caFile;   // empty: the system bundle
    };
    // The body is appended to `body`; `expectedBytes` gets the announced length once the first
    // bytes arrive. Both must outlive the handle.
    CurlEasy(const Setup& setup, std::string& body, std::int64_t& expectedBytes);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* handle() const { return _handle; }
    long responseCode() const;
    std::string errorText(CURLcode result) const;

private:
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);

    CURL* _handle;
    curl_slist* _headers = nullptr;
    std::string& _body;
    std::int64_t& _expectedBytes;
    bool _sizeChecked = false;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace engine::detail
