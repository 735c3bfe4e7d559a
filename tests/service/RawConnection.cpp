/*
 * Exchanges raw bytes with a loopback server over a blocking socket and cuts received bytes into
 * HTTP responses. The receiving methods share _eof, which is set when a read reports end of stream
 * or an error and is not cleared again, so later receives return at once. receiveAll and
 * closedWithin run receiveFor and then read that flag. splitResponses needs no connection and
 * works on bytes already collected.
 */
#include "service/RawConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace service::testing {

RawConnection::RawConnection(int port, int receiveBuffer) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0) throw std::runtime_error("socket: out of descriptors?");
    // Set before connect, because TCP agrees on window scaling during the handshake; 0 leaves the
    // kernel's default size.
    if (receiveBuffer > 0)
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A constructor that throws never gets its destructor run, so the descriptor has to be closed
    // here.
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(_fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    // Without this, Nagle's algorithm could hold back small writes and merge them, which would
    // spoil tests that send a request in pieces.
    int yes = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

RawConnection::~RawConnection() {
    if (_fd >= 0) ::close(_fd);
}

RawConnection::RawConnection(RawConnection&& other) noexcept : _fd(other._fd), _eof(other._eof) {
    // The moved-from object must give up the descriptor, or both destructors would close it.
    other._fd = -1;
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the whole test process.
        ssize_t n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // The kernel may accept just part of the data, so the loop goes on with the rest.
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string RawConnection::receiveFor(std::chrono::milliseconds wait) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + wait;
    char buffer[64 * 1024];
    while (!_eof) {
        // Recomputed each round so that all reads share one deadline. The clamp to 0 matters
        // because poll treats a negative timeout as waiting forever.
        auto left = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  until - std::chrono::steady_clock::now())
                                                  .count());
        pollfd p{_fd, POLLIN, 0};
        int ready = ::poll(&p, 1, int(left));
        // A signal or an early wake-up goes round again with the time left; the loop gives up here
        // once a poll with zero time finds nothing.
        if (ready <= 0) {
            if (left == 0) break;
            continue;
        }
        ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // A reset (-1) counts as a close just like an orderly end of stream (0).
        if (n <= 0) {
            _eof = true;
            break;
        }
        out.append(buffer, std::size_t(n));
    }
    return out;
}

std::string RawConnection::receiveSome(std::chrono::milliseconds guard) {
    pollfd p{_fd, POLLIN, 0};
    if (_eof || ::poll(&p, 1, int(guard.count())) <= 0) return {};
    char buffer[4096];
    ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        _eof = true;
        return {};
    }
    return std::string(buffer, std::size_t(n));
}

std::string RawConnection::receiveAll(std::chrono::milliseconds guard, bool* closed) {
    std::string out = receiveFor(guard);
    if (closed) *closed = _eof;
    return out;
}

bool RawConnection::closedWithin(std::chrono::milliseconds guard) {
    receiveFor(guard);
    return _eof;
}

// Names compare without regard to case and the first match wins. The sizes are compared first
// because strncasecmp alone would accept a mere prefix. A missing header and an empty one both
// give "".
std::string RawResponse::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0)
            return v;
    return {};
}

std::vector<RawResponse> splitResponses(std::string_view bytes, const std::vector<bool>& heads) {
    std::vector<RawResponse> out;
    while (!bytes.empty()) {
        std::size_t end = bytes.find("\r\n\r\n");
        if (end == std::string_view::npos || bytes.substr(0, 5) != "HTTP/") break;
        RawResponse r;
        std::string_view head = bytes.substr(0, end);
        std::size_t lineEnd = head.find("\r\n");
        std::string_view statusLine = head.substr(0, lineEnd);
        // "HTTP/1.1 200" is exactly 12 characters, with the three status digits at offset 9.
        if (statusLine.size() < 12) break;
        r.status = std::stoi(std::string(statusLine.substr(9, 3)));
        std::size_t at = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
        while (at < head.size()) {
            std::size_t next = head.find("\r\n", at);
            std::string_view line =
                head.substr(at, next == std::string_view::npos ? head.npos : next - at);
            std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ')
                    value.remove_prefix(1);
                r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
            }
            if (next == std::string_view::npos) break;
            at = next + 2;
        }
        bytes.remove_prefix(end + 4);
        // out.size() is the index of the response being parsed, so an interim 100 answer uses up
        // an entry of `heads` too.
        bool isHead = out.size() < heads.size() && heads[out.size()];
        std::string length = r.header("Content-Length");
        // Answers to HEAD and 304 may state a Content-Length without sending a body; honouring it
        // would swallow the start of the next response.
        std::size_t bodySize =
            isHead || r.status == 304 || r.status == 100 || length.empty() ? 0 : std::stoul(length);
        if (bytes.size() < bodySize) break;
        r.body = std::string(bytes.substr(0, bodySize));
        bytes.remove_prefix(bodySize);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace service::testing
