/*
 * Runs a cpp-httplib server on a loopback port picked by the system, with the accept loop on its
 * own thread. The constructors choose the server type and the matching scheme for url(), which has
 * a real port only after start().
 */
#include "TestServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace nettest {

TestServer::TestServer() : _server(std::make_unique<httplib::Server>()), _scheme("http") {}

TestServer::TestServer(X509* cert, EVP_PKEY* key)
    : _server(std::make_unique<httplib::SSLServer>(cert, key)), _scheme("https") {}

TestServer::~TestServer() {
    // A server that was never started has no thread to stop or join.
    if (_thread.joinable()) {
        _server->stop();
        _thread.join();
    }
}

void TestServer::start() {
    // Binding on the caller's thread makes the port known by the time start() returns.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("TestServer: cannot bind a loopback port");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() is ignored until the accept loop runs; wait for it so that teardown cannot hang.
    while (!_server->is_running())
        std::this_thread::yield();
}

std::string TestServer::url(std::string_view path) const {
    return _scheme + "://127.0.0.1:" + std::to_string(_port) + std::string(path);
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free one, and getsockname then reads back which it
    // chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("closedPort: cannot bind a loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace nettest
