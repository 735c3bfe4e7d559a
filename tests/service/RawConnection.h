#pragma once
// A plain TCP connection to 127.0.0.1 for the tests that need bytes on the wire exactly as
// written: malformed framing, pipelining, dribbled headers, uploads that never end.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace service::testing {

class RawConnection {
public:
    // Throws std::runtime_error when it cannot connect. A `receiveBuffer` (bytes) keeps the
    // kernel from taking in megabytes that the test does not read.
    explicit RawConnection(int port, int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends everything; false once the peer has closed or reset.
    bool send(std::string_view bytes);
    // The first bytes that arrive within `guard` (one read), or nothing.
    std::string receiveSome(std::chrono::milliseconds guard);
    // Whatever arrives within `wait` (stops early at the peer's close).
    std::string receiveFor(std::chrono::milliseconds wait);
    // Everything until the peer closes; `closed` tells whether it did within `guard`.
    std::string receiveAll(std::chrono::milliseconds guard, bool* closed = nullptr);
    // Whether the peer closed (or reset) the connection within `guard`, dropping what it sent.
    bool closedWithin(std::chrono::milliseconds guard);
    int fd() const { return _fd; }

private:
    int _fd = -1;
    bool _eof = false;
};

struct RawResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(std::string_view name) const;
};

// Splits a byte stream of HTTP/1.1 responses (framed by Content-Length; `heads` marks the
// answers to HEAD requests, in order) into responses. Stops at the first incomplete one.
std::vector<RawResponse> splitResponses(std::string_view bytes,
                                        const std::vector<bool>& heads = {});

} // namespace service::testing
