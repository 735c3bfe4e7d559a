#pragma once
// A bare TCP server on 127.0.0.1 for answers no HTTP library sends on purpose: bodies cut off,
// endless bodies, no Content-Length. Each connection's request is read up to its blank line,
// then `answer` writes whatever it likes and the connection is closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace nettest {

class RawServer {
public:
    // `send` writes bytes to the client; false once the client is gone.
    using Send = std::function<bool(const std::string&)>;
    explicit RawServer(std::function<void(const Send&)> answer) : _answer(std::move(answer)) {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        ::listen(_listen, 8);
        _thread = std::thread([this] { serve(); });
    }
    ~RawServer() {
        _stop = true;
        ::shutdown(_listen, SHUT_RDWR);
        ::close(_listen);
        _thread.join();
    }
    std::string url(const std::string& path = "/file") const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    void serve() {
        while (!_stop) {
            const int fd = ::accept(_listen, nullptr, nullptr);
            if (fd < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            _answer([fd](const std::string& bytes) {
                return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(bytes.size());
            });
            ::close(fd);
        }
    }

    std::function<void(const Send&)> _answer;
    int _listen = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace nettest
