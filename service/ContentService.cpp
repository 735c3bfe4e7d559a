#include "service/ContentService.h"

#include "engine/core/Log.h"
#include "service/ApiKeys.h"
#include "service/RequestForm.h"
#include "service/Storage.h"
#include "service/StorageLayout.h"
#include "service/StorageName.h"
#include "service/UrlSigner.h"
#include "service/detail/HttpText.h"
#include "service/detail/Listener.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace service {
namespace {

using Json = nlohmann::ordered_json;
using httplib::Request;
using httplib::Response;
namespace layout = service::layout;

// Set when routing starts; each connection is served on one worker thread from start to end.
thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

std::string dump(const Json& j) {
    // Names come from outside and need not be UTF-8; never let that turn into an exception.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void sendError(Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(dump(Json{{"code", status}, {"success", false}, {"message", message}}),
                    "application/json");
}

struct Address {
    std::string host;
    int port = 0;
};

Address parseAddress(const std::string& text, const char* what) {
    auto fail = [&]() {
        return std::runtime_error(std::string("\"") + what + "\" must be host:port, not \"" + text +
                                  "\"");
    };
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) throw fail();
    Address address;
    address.host = text.substr(0, colon);
    if (address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    try {
        std::size_t used = 0;
        address.port = std::stoi(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1 || address.port < 0 || address.port > 65535)
            throw fail();
    } catch (const std::logic_error&) {
        throw fail();
    }
    return address;
}

bool isFormBody(const Request& req) {
    std::string type = req.get_header_value("Content-Type");
    std::transform(type.begin(), type.end(), type.begin(), ::tolower);
    return type.rfind("application/x-www-form-urlencoded", 0) == 0;
}

void ignoreSigpipe() {
    // A client that hangs up while TLS writes must not end the process.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

struct ContentService::Impl {
    template <class Server> struct Running {
        std::unique_ptr<detail::Listener<Server>> server;
        std::thread thread;
        std::atomic<bool> ended{false};
        int port = 0;
    };

    ServiceConfig config;
    std::function<void(std::string_view)> log = [](std::string_view line) {
        engine::Log::info(line);
    };
    std::optional<ApiKeys> keys;
    std::optional<UrlSigner> signer;
    std::optional<Storage> storage;
    Running<httplib::Server> http;
    Running<httplib::SSLServer> https;

    void configure(httplib::Server& server);
    void handleSignedUrl(const Request& req, Response& res);
    void handleSignedFile(const Request& req, Response& res);
    void handleFile(const Request& req, Response& res, const std::string& name);
    Json entry(const std::string& relative, const StoredFile& file, std::int64_t now) const;
    void logRequest(const Request& req, const Response& res);

    template <class Server>
    void bind(Running<Server>& running, const std::string& text, const char* what);
    template <class Server> void serve(Running<Server>& running);
    template <class Server> void halt(Running<Server>& running);
};

void ContentService::Impl::configure(httplib::Server& server) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t threads =
        config.threads > 0 ? std::size_t(config.threads) : std::max<std::size_t>(64, 16 * cores);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // SO_REUSEADDR without SO_REUSEPORT: a second copy on the same port must fail, not share.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(config.maxBodyBytes);
    // Short keep-alive runs keep a thread-per-connection pool fair under many connections: a
    // connection gives its thread back after a few requests instead of starving the queue.
    server.set_keep_alive_max_count(5);

    server.set_pre_routing_handler([](const Request& req, Response&) {
        requestStart = std::chrono::steady_clock::now();
        // The file handler answers ranges itself; the library would cut the body a second
        // time (and an error body too). The request object is the library's own, not const.
        const_cast<Request&>(req).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (auto endpoint : layout::kSignedUrlEndpoints) {
        server.Post(std::string(endpoint),
                    [this](const Request& req, Response& res) { handleSignedUrl(req, res); });
        server.Get(std::string(endpoint), [](const Request&, Response& res) {
            res.set_header("Allow", "POST");
            sendError(res, 405, "signed URLs are asked for with a form POST");
        });
    }
    server.Get(std::string(layout::kServerPath) + "(.*)",
               [this](const Request& req, Response& res) { handleFile(req, res, req.matches[1]); });
    server.Get(std::string(layout::kSignedRoute) + "(" + std::string(layout::kKeyPrefix) + ".*)",
               [this](const Request& req, Response& res) { handleSignedFile(req, res); });

    server.set_error_handler([](const Request&, Response& res) {
        if (res.body.empty()) sendError(res, res.status, detail::statusText(res.status));
    });
    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        engine::Log::warning("content service: request failed: " + what);
        sendError(res, 500, "internal error");
    });
    server.set_logger([this](const Request& req, const Response& res) { logRequest(req, res); });
}

void ContentService::Impl::handleSignedUrl(const Request& req, Response& res) {
    if (!isFormBody(req))
        return sendError(res, 415, "expected an application/x-www-form-urlencoded body");
    auto fields = RequestForm::decodeBody(req.body);
    if (!fields) return sendError(res, 400, "malformed form body: broken percent escape");
    const std::string* key = RequestForm::find(*fields, "key");
    if (!key || !keys->accepts(*key)) return sendError(res, 401, "missing or invalid API key");
    const std::string* app = RequestForm::find(*fields, "app");
    if (!app || *app != layout::kAppName) return sendError(res, 403, "unknown app");

    auto parsed = RequestForm::fromFields(std::move(*fields));
    if (auto* error = std::get_if<std::string>(&parsed)) return sendError(res, 400, *error);
    auto& form = std::get<RequestForm>(parsed);
    if (form.names.size() > config.maxFiles)
        return sendError(res, 413,
                         "too many files in one request: " + std::to_string(form.names.size()) +
                             " (limit " + std::to_string(config.maxFiles) + ")");

    std::int64_t now = UrlSigner::now();
    Json data = Json::array();
    for (auto& name : form.names) {
        if (auto problem = storageNameProblem(name))
            return sendError(res, 400, "refused file name: " + *problem);
        std::string relative = form.kind == RequestForm::Kind::Bulk
                                   ? std::string(layout::kContentFolder) + name
                                   : name;
        auto file = storage->open(relative);
        if (!file) return sendError(res, 404, "no such file: " + detail::logSafe(name, 200));
        data.push_back(entry(relative, *file, now));
    }
    Json body{{"code", 200}, {"success", true}, {"message", "OK"}, {"data", std::move(data)}};
    res.status = 200;
    res.set_content(dump(body), "application/json");
}

Json ContentService::Impl::entry(const std::string& relative, const StoredFile& file,
                                 std::int64_t now) const {
    std::string key = std::string(layout::kKeyPrefix) + relative;
    // The app rewrites the catalogue's URL from a plain-http catalogue CDN address.
    std::string base = relative == layout::kCatalogue ? "http://" + config.hosts.catalogueCdn
                                                      : "https://" + config.hosts.contentCdn;
    std::string url = base + "/" + detail::escapePath(key) + "?" + signer->query(key, now);
    Json owner{{"DisplayName", config.ownerDisplayName}, {"ID", config.ownerId}};
    Json metadata{{"Key", key},
                  {"LastModified", detail::isoTime(file.mtimeSeconds())},
                  {"ETag", file.etag()},
                  {"Size", file.size()},
                  {"StorageClass", "STANDARD"},
                  {"Owner", std::move(owner)}};
    return Json{{"url", std::move(url)}, {"metadata", std::move(metadata)}};
}

void ContentService::Impl::handleSignedFile(const Request& req, Response& res) {
    std::string key = req.matches[1];
    if (!signer->verify(key, req.get_param_value("expires"), req.get_param_value("signature"),
                        UrlSigner::now()))
        return sendError(res, 403, "missing, wrong or expired signature");
    handleFile(req, res, key.substr(layout::kKeyPrefix.size()));
}

void ContentService::Impl::handleFile(const Request& req, Response& res, const std::string& name) {
    if (auto problem = storageNameProblem(name))
        return sendError(res, 400, "refused path: " + *problem);
    auto file = storage->open(name);
    if (!file) return sendError(res, 404, "no such file");

    res.set_header("ETag", file->etag());
    res.set_header("Last-Modified", detail::httpDate(file->mtimeSeconds()));
    res.set_header("Accept-Ranges", "bytes");
    if (req.has_header("If-None-Match") &&
        detail::etagMatches(req.get_header_value("If-None-Match"), file->etag())) {
        res.status = 304;
        return;
    }

    detail::ByteRange span{0, file->size()};
    res.status = 200;
    if (req.has_header("Range")) {
        auto range = detail::parseRange(req.get_header_value("Range"), file->size());
        if (range.kind == detail::RangeKind::Unsatisfiable) {
            res.set_header("Content-Range", "bytes */" + std::to_string(file->size()));
            return sendError(res, 416, "range not satisfiable");
        }
        if (range.kind == detail::RangeKind::Satisfiable) {
            span = range.range;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(span.first) + "-" +
                                                std::to_string(span.first + span.length - 1) + "/" +
                                                std::to_string(file->size()));
        }
    }

    std::string type = detail::contentTypeFor(name);
    if (span.length == 0) return res.set_content("", type);
    auto shared = std::make_shared<StoredFile>(std::move(*file));
    res.set_content_provider(std::size_t(span.length), type,
                             [shared, first = span.first](std::size_t offset, std::size_t length,
                                                          httplib::DataSink& sink) {
                                 thread_local std::vector<char> buffer(256 * 1024);
                                 std::size_t want = std::min(length, buffer.size());
                                 ssize_t got = ::pread(shared->fd(), buffer.data(), want,
                                                       off_t(first + offset));
                                 if (got <= 0) return false;
                                 return sink.write(buffer.data(), std::size_t(got));
                             });
}

void ContentService::Impl::logRequest(const Request& req, const Response& res) {
    double ms = 0;
    if (requestStart) {
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                       *requestStart)
                 .count();
        requestStart.reset();
    }
    std::size_t bytes = req.method == "HEAD" ? 0
                        : !res.body.empty()  ? res.body.size()
                                             : res.content_length_;
    // The path only: the query of a signed URL holds its signature, the body the API key.
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d %zu %.2fms", res.status, bytes, ms);
    // A request the library refused before reading its request line has neither.
    std::string method = req.method.empty() ? "-" : detail::logSafe(req.method, 16);
    std::string path = req.path.empty() ? "-" : detail::logSafe(req.path);
    log(method + " " + path + tail);
}

template <class Server>
void ContentService::Impl::bind(Running<Server>& running, const std::string& text,
                                const char* what) {
    Address address = parseAddress(text, what);
    auto& server = *running.server;
    configure(server);
    int port = address.port == 0
                   ? server.bind_to_any_port(address.host)
                   : (server.bind_to_port(address.host, address.port) ? address.port : -1);
    if (port <= 0)
        throw std::runtime_error(std::string("cannot listen on ") + text + " (\"" + what +
                                 "\"): the address is in use or not available here");
    server.widenBacklog();
    running.port = port;
}

template <class Server> void ContentService::Impl::serve(Running<Server>& running) {
    if (!running.server) return;
    auto* server = running.server.get();
    running.thread = std::thread([server, &running] {
        server->listen_after_bind();
        running.ended = true;
    });
    // stop() only takes effect once the accept loop runs; wait until it does.
    while (!server->is_running() && !running.ended)
        std::this_thread::yield();
}

template <class Server> void ContentService::Impl::halt(Running<Server>& running) {
    if (!running.server) return;
    if (running.thread.joinable()) {
        running.server->stop();
        running.thread.join();
    } else {
        running.server->closeUnused();
    }
    running.server.reset();
    running.ended = false;
    running.port = 0;
}

ContentService::ContentService(ServiceConfig config) : _impl(std::make_unique<Impl>()) {
    _impl->config = std::move(config);
}

ContentService::~ContentService() {
    stop();
}

void ContentService::setRequestLog(std::function<void(std::string_view)> log) {
    _impl->log = std::move(log);
}

void ContentService::start() {
    auto& impl = *_impl;
    if (impl.http.server || impl.https.server)
        throw std::runtime_error("content service: already started");
    impl.config.validate();
    std::error_code ec;
    if (!std::filesystem::is_directory(impl.config.storage, ec))
        throw std::runtime_error("storage folder " + impl.config.storage.string() +
                                 " does not exist (publish into it first)");
    impl.keys.emplace(impl.config.apiKeys);
    impl.signer.emplace(impl.config.signingKey, impl.config.urlTtlSeconds);
    impl.storage.emplace(impl.config.storage);
    ignoreSigpipe();
    try {
        if (!impl.config.http.empty()) {
            impl.http.server = std::make_unique<detail::Listener<httplib::Server>>();
            impl.bind(impl.http, impl.config.http, "http");
        }
        if (!impl.config.https.empty()) {
            impl.https.server = std::make_unique<detail::Listener<httplib::SSLServer>>(
                impl.config.certFile.c_str(), impl.config.keyFile.c_str());
            if (!impl.https.server->is_valid())
                throw std::runtime_error("cannot load the TLS certificate " +
                                         impl.config.certFile.string() + " or key " +
                                         impl.config.keyFile.string());
            impl.bind(impl.https, impl.config.https, "https");
        }
    } catch (...) {
        stop();
        throw;
    }
    impl.serve(impl.http);
    impl.serve(impl.https);
}

void ContentService::stop() {
    _impl->halt(_impl->http);
    _impl->halt(_impl->https);
}

int ContentService::httpPort() const {
    return _impl->http.port;
}
int ContentService::httpsPort() const {
    return _impl->https.port;
}

} // namespace service
