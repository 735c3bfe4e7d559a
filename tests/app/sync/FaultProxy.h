#pragma once
// A proxy on 127.0.0.1 in front of the content service: every request is forwarded and `edit`
// may change the answer on its way back (status, body, or a connection that drops mid-answer),
// as a broken middlebox or a misbehaving service would. http, or https with the given
// certificate.
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace synctest {

class FaultProxy {
public:
    // What a test does to one answer; `drop` cuts the connection after the headers.
    struct Answer {
        const httplib::Request& request;
        int status;
        std::string body;
        std::string contentType;
        bool drop = false;
    };
    using Edit = std::function<void(Answer&)>;

    // `upstream` is "scheme://127.0.0.1:port"; `caFile` is trusted for an https upstream.
    FaultProxy(std::string upstream, std::string caFile, Edit edit,
               const std::string& certFile = {}, const std::string& keyFile = {})
        : _edit(std::move(edit)) {
        if (certFile.empty())
            _server = std::make_unique<httplib::Server>();
        else
            _server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
        auto forward = [this, upstream, caFile](const httplib::Request& req,
                                                httplib::Response& res) {
            httplib::Client client(upstream);
            if (!caFile.empty()) client.set_ca_cert_path(caFile.c_str());
            auto got = req.method == "POST"
                           ? client.Post(req.target, req.body, req.get_header_value("Content-Type"))
                           : client.Get(req.target);
            Answer answer{req, got ? got->status : 502, got ? got->body : "",
                          got ? got->get_header_value("Content-Type") : "text/plain"};
            if (_edit) _edit(answer);
            res.status = answer.status;
            if (!answer.drop) return res.set_content(answer.body, answer.contentType);
            res.set_content_provider(answer.body.size() + 1, answer.contentType,
                                     [](std::size_t, std::size_t, httplib::DataSink&) {
                                         return false; // the connection goes, nothing follows
                                     });
        };
        _server->Get(".*", forward);
        _server->Post(".*", forward);
        _port = _server->bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server->listen_after_bind(); });
        while (!_server->is_running())
            std::this_thread::yield();
    }
    ~FaultProxy() {
        _server->stop();
        _thread.join();
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // "127.0.0.1:port", as a host entry of the deployment.
    std::string host() const { return "127.0.0.1:" + std::to_string(_port); }

private:
    Edit _edit;
    std::unique_ptr<httplib::Server> _server;
    std::thread _thread;
    int _port = -1;
};

} // namespace synctest
