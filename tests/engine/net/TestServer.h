#pragma once
// A cpp-httplib server on 127.0.0.1 and an ephemeral port, serving from its own thread. Add
// routes through http() before start().
#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace nettest {

class TestServer {
public:
    TestServer();                          // http
    TestServer(X509* cert, EVP_PKEY* key); // https
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::Server& http() { return *_server; }
    void start();
    int port() const { return _port; }
    // scheme://127.0.0.1:port + path
    std::string url(std::string_view path) const;

private:
    std::unique_ptr<httplib::Server> _server;
    std::string _scheme;
    std::thread _thread;
    int _port = -1;
};

// A loopback port that nothing listens on: bound once, then closed.
int closedPort();

} // namespace nettest
