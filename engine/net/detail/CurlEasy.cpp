/*
 * Configures one curl handle for a GET or a form POST and sorts the body bytes curl hands back.
 * The constructor only sets options; the transfer runs when the handle's owner drives it, and the
 * data then arrives in onWrite. The first chunk taken there settles, from the status, whether the
 * body goes to the sink or to the capped error text. Past the shared readUntil deadline onWrite
 * pauses the transfer instead, and it stays paused until resume() is called.
 */
#include "engine/net/detail/CurlEasy.h"

#include "engine/net/detail/BodySink.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace engine::detail {
namespace {

constexpr long maxRedirects = 8;
constexpr long receiveBufferBytes = 512 * 1024; // curl's largest; fewer, larger reads
// What is kept of an error answer's body.
constexpr std::size_t maxErrorBodyBytes = 64 * 1024;

} // namespace

CurlEasy::CurlEasy(const Setup& setup, BodySink& sink, std::string& errorBody,
                   std::int64_t& expectedBytes)
    : _handle(curl_easy_init()), _sink(sink), _errorBody(errorBody), _expectedBytes(expectedBytes) {
    if (!_handle) throw std::bad_alloc();
    CURL* h = _handle;
    curl_easy_setopt(h, CURLOPT_URL, setup.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A signed URL must not travel in clear text because a server said so.
    const bool secure =
        setup.url.size() >= 8 &&
        std::equal(setup.url.begin(), setup.url.begin() + 8, "https://",
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, setup.connectSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, setup.overallSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, setup.lowSpeedBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, setup.lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "VarnelAR");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, _errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlEasy::onWrite);
    // curl keeps this raw pointer, so the object must stay at its address while the handle lives.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!setup.caFile.empty()) {
        // Only the configured authorities: no system bundle, no system folder.
        curl_easy_setopt(h, CURLOPT_CAINFO, setup.caFile.c_str());
        // Setting CAINFO alone would leave a CA folder built into curl in use.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }

    if (setup.postBody) {
        _headers = curl_slist_append(_headers, "Content-Type: application/x-www-form-urlencoded");
        // No "Expect: 100-continue" round trip before larger bodies.
        _headers = curl_slist_append(_headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, _headers);
        // Set before the copy below, which takes this many bytes; without it curl would stop at
        // the first NUL.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(setup.postBody->size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, setup.postBody->c_str());
    }
}

CurlEasy::~CurlEasy() {
    // The handle goes first because curl does not copy the header list it points to.
    curl_easy_cleanup(_handle);
    curl_slist_free_all(_headers);
}

long CurlEasy::responseCode() const {
    long code = 0;
    curl_easy_getinfo(_handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string CurlEasy::errorText(CURLcode result) const {
    return _errorBuffer[0] ? std::string(_errorBuffer) : std::string(curl_easy_strerror(result));
}

bool CurlEasy::resume() {
    if (!_paused) return false;
    // Cleared before the call, since onWrite may run inside it and pause again; clearing
    // afterwards would lose that pause.
    _paused = false;
    curl_easy_pause(_handle, CURLPAUSE_CONT); // may deliver the held bytes right here
    return true;
}

std::size_t CurlEasy::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto& easy = *static_cast<CurlEasy*>(self);
    const std::size_t bytes = size * count;
    if (std::chrono::steady_clock::now() >= readUntil) {
        easy._paused = true; // curl keeps these bytes and hands them over again on resume
        return CURL_WRITEFUNC_PAUSE;
    }
    if (!easy._sizeChecked) {
        easy._sizeChecked = true;
        long code = 0;
        curl_easy_getinfo(easy._handle, CURLINFO_RESPONSE_CODE, &code);
        easy._errorAnswer = code >= 400;
        curl_off_t length = -1;
        curl_easy_getinfo(easy._handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // A length of -1 means none was announced and leaves the caller's value alone.
        if (length >= 0) easy._expectedBytes = length;
        if (length >= 0 && !easy._errorAnswer) easy._sink.announced(length);
    }
    if (easy._errorAnswer) {
        // With 65,000 bytes kept, 536 of the 65,536 remain, so a 16,384-byte chunk adds 536. The
        // inner min keeps the unsigned subtraction from wrapping.
        const std::size_t room =
            maxErrorBodyBytes - std::min(maxErrorBodyBytes, easy._errorBody.size());
        easy._errorBody.append(data, std::min(room, bytes));
        // Claims the whole chunk even when part was dropped, so that the transfer ends normally
        // and the status is reported rather than a write error.
        return bytes;
    }
    // Returning less than was given ends the transfer with a write error.
    return easy._sink.write(data, bytes, easy._sinkError) ? bytes : 0;
}

} // namespace engine::detail
