// GCC 12 with sanitizers takes the parser's optional body limit for uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "service/detail/HttpServer.h"

#include "engine/core/Log.h"
#include "service/detail/HttpText.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/optional.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace service::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// A span of an open stored file as a response body, read with pread as it is sent, so that a
// download costs one small buffer however large the file is.
struct FileSpanBody {
    struct value_type {
        // Shared ownership keeps the descriptor open until the response that reads from it is
        // gone.
        std::shared_ptr<const StoredFile> file;
        // With first = 100 and length = 50, bytes 100 to 149 of the file are sent.
        std::int64_t first = 0;
        std::int64_t length = 0;
    };

    static std::uint64_t size(const value_type& v) { return std::uint64_t(v.length); }

    class writer {
    public:
        using const_buffers_type = asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& v)
            : _v(v), _buffer(std::size_t(std::min<std::int64_t>(v.length, 64 * 1024))) {}

        void init(error_code& ec) { ec = {}; }

        // The serializer calls this for each next piece; the bool tells it whether more follows. A
        // span of 150000 bytes goes out as 65536, 65536 and 18928 bytes, the last with false. The
        // buffer is reused, so a piece is valid until the next call.
        boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
            ec = {};
            std::int64_t left = _v.length - _done;
            if (left <= 0) return boost::none;
            std::size_t want =
                std::size_t(std::min<std::int64_t>(left, std::int64_t(_buffer.size())));
            // pread takes its own offset and leaves the descriptor's position alone, so several
            // responses can read the same open file. Progress counts the bytes got, not those
            // wanted, so a short read just continues where it ended.
            ssize_t got = ::pread(_v.file->fd(), _buffer.data(), want, off_t(_v.first + _done));
            if (got <= 0) {
                // The file shrank under us; the client sees a short body and a closed connection.
                ec = asio::error::make_error_code(asio::error::eof);
                return boost::none;
            }
            _done += got;
            return {{asio::const_buffer(_buffer.data(), std::size_t(got)), _done < _v.length}};
        }

    private:
        const value_type& _v;
        std::vector<char> _buffer;
        std::int64_t _done = 0;
    };
};

// Tells errors of the HTTP parser from those of the socket, TLS or the deadline by their category;
// one value of the enum is enough to obtain it.
bool isHttpParseError(const error_code& ec) {
    static const auto& category = make_error_code(http::error::bad_method).category();
    return ec.category() == category;
}

} // namespace

// Lets one registry hold plain and TLS sessions alike. Both calls post their work to the session's
// own executor, so stop() may make them from a foreign thread.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    // Closes the connection if it waits for a request; otherwise it closes after its answer.
    virtual void stopSoft() = 0;
    // Closes in whatever state the session is, also in the middle of an answer.
    virtual void cut() = 0;
};

// State shared by the listeners, the sessions and stop(). The mutex guards the session registry;
// started and stopped have no lock, so listen, start and stop must not overlap.
struct HttpServer::Impl {
    Routes routes;
    ServerLimits limits;
    int threads = 1;

    std::mutex mutex;
    std::condition_variable changed;
    // Weak references, so that the registry does not keep a session alive: its pending handlers
    // do. The raw pointer is the key because a session unregisters from its destructor, when its
    // weak reference can no longer be locked.
    std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
    // Atomic because the workers read it without taking the mutex.
    std::atomic<bool> stopping{false};
    bool started = false;
    bool stopped = false;

    // Declared after the registry: handlers still queued when it is destroyed hold sessions,
    // whose destructors unregister.
    // One io_context per thread, each connection on one of them: no locks shared between
    // threads on the hot path, and a connection's handlers never run at once.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    // Keeps run() from returning while a context has nothing pending; stop() clears the guards to
    // let the threads end.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::size_t nextContext = 0; // accepting runs on the first context only
    // Held by unique_ptr because pending handlers keep its address while the vector may grow. A
    // null tls means plain HTTP.
    struct Listener {
        tcp::acceptor acceptor;
        std::shared_ptr<ssl::context> tls;
        asio::steady_timer retry;
        explicit Listener(asio::io_context& ioc) : acceptor(ioc), retry(ioc) {}
    };
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::thread> workers;

    // The argument 1 tells Asio to expect a single thread per context, which start() keeps to by
    // giving each context one worker.
    explicit Impl(int threadCount) : threads(threadCount) {
        for (int i = 0; i < threadCount; ++i)
            contexts.push_back(std::make_unique<asio::io_context>(1));
    }
    asio::io_context& acceptContext() { return *contexts.front(); }

    void accept(Listener& listener);
    void adopt(Listener& listener, tcp::socket socket);
    void enroll(const std::shared_ptr<SessionBase>& session) {
        std::lock_guard lock(mutex);
        sessions.emplace(session.get(), session);
    }
    // Called from a session's destructor; the notification wakes stop(), which waits for the
    // registry to become empty.
    void leave(SessionBase* session) {
        std::lock_guard lock(mutex);
        sessions.erase(session);
        changed.notify_all();
    }
    // Hands out strong references so that the caller can use the sessions without holding the
    // mutex. Dropping the last reference to a session runs leave(), which takes this same
    // non-recursive mutex, so references must not be released under it.
    std::vector<std::shared_ptr<SessionBase>> liveSessions() {
        std::vector<std::shared_ptr<SessionBase>> live;
        std::lock_guard lock(mutex);
        for (auto& [raw, weak] : sessions)
            if (auto s = weak.lock()) live.push_back(std::move(s));
        return live;
    }
};

namespace {

// One connection, serving its requests one after another: readHeader, onHeader, readBody if a body
// is still due, handle, send and writeSome, then back to readHeader or on to finish and drain. The
// handler of each pending operation holds a shared_ptr to the session, so it lives as long as
// something is pending and is destroyed after the last handler. The handlers run on the
// connection's executor, which is why the members need no lock.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(HttpServer::Impl* server, Stream stream)
        : _server(server), _stream(std::move(stream)) {}

    ~Session() override { _server->leave(this); }

    void run() {
        // run() is called on the accepting thread; this moves the work to the thread of the
        // connection's own context.
        asio::dispatch(_stream.get_executor(), [self = this->shared_from_this()] {
            if constexpr (kTls) {
                // The handshake counts as waiting, so a soft stop closes the connection during it.
                // It gets its own deadline; readHeader sets a new one.
                self->_state = State::Waiting;
                self->lowest().expires_after(self->_server->limits.headerTimeout);
                self->_stream.async_handshake(ssl::stream_base::server,
                                              [self](const error_code& ec) {
                                                  if (ec) return self->close();
                                                  self->readHeader();
                                              });
            } else {
                self->readHeader();
            }
        });
    }

    void stopSoft() override {
        asio::post(_stream.get_executor(), [self = this->shared_from_this()] {
            // When a request is being read or answered, the flag is all that happens here: send()
            // then refuses keep-alive and finish() closes without draining.
            self->_stopAsked = true;
            if (self->_state == State::Waiting || self->_state == State::Draining) self->close();
        });
    }

    void cut() override {
        asio::post(_stream.get_executor(), [self = this->shared_from_this()] { self->close(); });
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    // Waiting covers the TLS handshake and the header, also one that has partly arrived. Reading
    // starts when the header read completes and Writing when an answer is built. Closed is what
    // makes a repeated close() harmless.
    enum class State { Waiting, Reading, Writing, Draining, Closed };

    beast::tcp_stream& lowest() { return beast::get_lowest_layer(_stream); }

    // One deadline for the whole header (not per byte), so that a client dribbling a byte at a
    // time cannot hold the connection. Pipelined requests wait in _buffer.
    void readHeader() {
        if (_stopAsked) return close();
        _state = State::Waiting;
        // A Beast parser takes one message, so each request needs a new one. This also ends the
        // life of the previous request and of the views into it.
        _parser.emplace();
        // send() decodes the path itself when this is empty; a leftover would put the previous
        // request's path in the log of a refused one.
        _path.clear();
        _parser->header_limit(std::uint32_t(_server->limits.maxHeaderBytes));
        _parser->body_limit(std::uint64_t(_server->limits.maxBodyBytes));
        lowest().expires_after(_server->limits.headerTimeout);
        http::async_read_header(_stream, _buffer, *_parser,
                                [self = this->shared_from_this()](
                                    const error_code& ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(const error_code& ec) {
        // Taken after the header, so that the logged time leaves out the idle wait between
        // requests.
        _start = Clock::now();
        _state = State::Reading;
        if (ec) return readFailed(ec);
        auto& req = _parser->get();
        // Transfer codings other than a lone "chunked" would leave the body's end unknown, and
        // its bytes would be read as the next request.
        auto codings = req.count(http::field::transfer_encoding);
        // Two Transfer-Encoding fields are refused by their count, a single one unless the parser
        // has recognised it as chunked.
        if (codings > 1 || (codings == 1 && !_parser->chunked()))
            return refuse(400, "malformed request: unsupported Transfer-Encoding");
        // Beast writes the version as major * 10 + minor: 10 for HTTP/1.0, 11 for HTTP/1.1.
        if (codings == 1 && req.version() < 11)
            return refuse(400, "malformed request: Transfer-Encoding in HTTP/1.0");
        // A request without a body is complete with its header and needs no further read.
        if (_parser->is_done()) return handle();
        // Starts a new allowance for the rest of the request; an interim "100 Continue" and the
        // whole body share it.
        lowest().expires_after(_server->limits.headerTimeout);
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            // The client holds its body back until it sees this interim answer. The handler
            // captures the message because the write refers to it until it completes.
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                         req.version());
            http::async_write(
                _stream, *go,
                [self = this->shared_from_this(), go](const error_code& ec, std::size_t) {
                    if (ec) return self->close();
                    self->readBody();
                });
            return;
        }
        readBody();
    }

    void readBody() {
        // Goes on with the same parser and buffer, so body bytes that arrived together with the
        // header are used first.
        http::async_read(_stream, _buffer, *_parser,
                         [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                             if (ec) return self->readFailed(ec);
                             self->handle();
                         });
    }

    void readFailed(const error_code& ec) {
        // The two limit errors belong to the parser's category as well, so they must be picked out
        // before the general 400 below.
        if (ec == http::error::body_limit)
            return refuse(413, "request body over the limit of " +
                                   std::to_string(_server->limits.maxBodyBytes) + " bytes");
        if (ec == http::error::header_limit)
            return refuse(431, "request header over the limit of " +
                                   std::to_string(_server->limits.maxHeaderBytes) + " bytes");
        // A clean end between requests, a cut connection or the deadline: nobody to answer.
        if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
            !isHttpParseError(ec))
            return close();
        refuse(400, "malformed request: " + ec.message());
    }

    void refuse(int status, const std::string& message) {
        Answer answer;
        _server->routes.refuse(status, message, answer);
        // Keep-alive is off because part of the request may be unread, and the start of a next
        // request could not be told from its remainder.
        send(std::move(answer), false);
    }

    void handle() {
        // The target and the query are views into the parser's request and stay valid until
        // readHeader replaces the parser. "/a?x=1" splits into "/a" and "x=1"; the path is decoded
        // here, the query is passed on as it was sent.
        auto& req = _parser->get();
        std::string_view target = view(req.target());
        std::size_t mark = target.find('?');
        _path = decodePath(target.substr(0, mark));
        std::string_view query =
            mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
        Answer answer;
        try {
            // Runs on the connection's thread, so the other connections of the same context wait
            // until it returns.
            _server->routes.answer(req, _path, query, answer);
        } catch (const std::exception& e) {
            engine::Log::warning(std::string("content service: request failed: ") + e.what());
            // Starts from an empty answer, so that headers or a file set before the exception do
            // not end up in the 500.
            answer = Answer{};
            _server->routes.refuse(500, "internal error", answer);
        }
        send(std::move(answer), req.keep_alive());
    }

    // Every answer goes out through here, also the refusals of unreadable requests.
    void send(Answer&& answer, bool keepAlive) {
        _state = State::Writing;
        // stop() sets the server-wide flag before it asks the sessions one by one, so an answer
        // built in between already announces the close.
        keepAlive = keepAlive && !_stopAsked && !_server->stopping;
        const auto& req = _parser->get();
        // A refused header may still have given its request line.
        const bool parsed = !req.target().empty();
        if (parsed && _path.empty())
            _path = decodePath(view(req.target().substr(0, req.target().find('?'))));
        const unsigned version = parsed ? req.version() : 11;
        const bool head = parsed && req.method() == http::verb::head;
        // Taken before the body is moved into the response below, after which its size could not
        // be relied on.
        const std::uint64_t bytes = answer.file ? std::uint64_t(answer.length) : answer.body.size();
        const bool noBody = answer.status == http::status::not_modified;
        _logMethod = parsed ? logSafe(view(req.method_string()), 16) : "-";
        _logPath = parsed ? logSafe(_path) : "-";
        _logStatus = int(answer.status);
        // A HEAD request for a 1000-byte file announces Content-Length 1000 but logs 0 bytes; a
        // 304 logs 0 too and gets no Content-Length from here.
        _logBytes = head || noBody ? 0 : bytes;
        if (!parsed) _start = Clock::now();

        // insert keeps repeated fields of one name, where set would replace them. keep_alive comes
        // after the version because the Connection field depends on it: HTTP/1.1 needs "close" to
        // end the connection, HTTP/1.0 needs "keep-alive" to hold it.
        auto fill = [&](auto& res) {
            res.result(answer.status);
            res.version(version);
            for (auto& field : answer.headers)
                res.insert(field.name_string(), field.value());
            res.keep_alive(keepAlive);
        };
        if (head || noBody) {
            http::response<http::empty_body> res;
            fill(res);
            if (!noBody) res.content_length(bytes);
            write(std::move(res), keepAlive);
        } else if (answer.file) {
            http::response<FileSpanBody> res;
            fill(res);
            res.body() = {answer.file, answer.first, answer.length};
            res.content_length(bytes);
            write(std::move(res), keepAlive);
        } else {
            http::response<http::string_body> res;
            fill(res);
            res.body() = std::move(answer.body);
            res.content_length(bytes);
            write(std::move(res), keepAlive);
        }
    }

    // Keeps a response alive across its asynchronous pieces. The serializer refers to the message
    // beside it, so message must be declared first and the object must stay at one address, which
    // make_shared in write() ensures.
    template <class Body> struct Outgoing {
        http::response<Body> message;
        http::response_serializer<Body> serializer{message};
        explicit Outgoing(http::response<Body>&& m) : message(std::move(m)) {}
    };

    template <class Body> void write(http::response<Body>&& res, bool keepAlive) {
        auto out = std::make_shared<Outgoing<Body>>(std::move(res));
        writeSome(std::move(out), keepAlive);
    }

    // Written piece by piece so that the write deadline runs per piece: a large download to a
    // slow but live client is not cut, a client that stops taking bytes is.
    template <class Out> void writeSome(std::shared_ptr<Out> out, bool keepAlive) {
        lowest().expires_after(_server->limits.writeTimeout);
        // Sends one piece at a time; the serializer remembers how far it is, and capturing out
        // keeps both it and the body buffer alive between the pieces.
        http::async_write_some(
            _stream, out->serializer,
            [self = this->shared_from_this(), out, keepAlive](const error_code& ec, std::size_t) {
                // A broken write is logged as well, with the status and size that send() recorded
                // before writing.
                if (ec) {
                    self->logExchange();
                    return self->close();
                }
                if (!out->serializer.is_done()) return self->writeSome(out, keepAlive);
                self->logExchange();
                // Asks again for a stop, since one may have arrived while the answer was being
                // written.
                if (keepAlive && !self->_stopAsked) return self->readHeader();
                self->finish();
            });
    }

    void logExchange() {
        // Measures from the complete header to the end of the last write, so a slow client's
        // download time is included.
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - _start).count();
        _server->routes.log(Exchange{_logMethod, _logPath, _logStatus, _logBytes, ms});
    }

    // Closes after an answer: no more bytes from us, and what the client still sends (the
    // rest of a refused body) is read and dropped for a moment, so that the client reads the
    // answer instead of a reset.
    void finish() {
        _state = State::Draining;
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (_stopAsked) return close();
        // One deadline for the whole draining: drain() does not renew it, so a client that keeps
        // sending is closed after two seconds.
        lowest().expires_after(std::chrono::seconds(2));
        _scratch = std::make_unique<char[]>(kScratchBytes);
        drain();
    }

    void drain() {
        // Reads below the TLS layer, where there is one: the bytes are thrown away, so there is no
        // point in decrypting them. The client's end of stream, the deadline or a close() ends the
        // loop through ec.
        lowest().async_read_some(
            asio::buffer(_scratch.get(), kScratchBytes),
            [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                if (ec) return self->close();
                self->drain();
            });
    }

    void close() {
        // Several paths may get here for one session, such as cut() followed by the handler of the
        // operation it broke off. Closing the socket completes what is pending with an error, and
        // once those handlers have run the last reference goes and the session unregisters.
        if (_state == State::Closed) return;
        _state = State::Closed;
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    HttpServer::Impl* _server; // outlives every session: its io_context holds them
    Stream _stream;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    std::string _path;
    State _state = State::Waiting;
    bool _stopAsked = false;
    Clock::time_point _start = Clock::now();
    // Recorded by send() and read by logExchange() when the write has ended.
    std::string _logMethod, _logPath;
    int _logStatus = 0;
    std::uint64_t _logBytes = 0;
    std::unique_ptr<char[]> _scratch; // only while draining
    static constexpr std::size_t kScratchBytes = 16 * 1024;
};

} // namespace

void HttpServer::Impl::adopt(Listener& listener, tcp::socket socket) {
    error_code ignored;
    // Sends small answers at once instead of holding them to be merged; a failure is ignored
    // because the connection works without it.
    socket.set_option(tcp::no_delay(true), ignored);
    if (listener.tls) {
        using Tls = beast::ssl_stream<beast::tcp_stream>;
        auto session = std::make_shared<Session<Tls>>(
            this, Tls(beast::tcp_stream(std::move(socket)), *listener.tls));
        // Registered before it runs, so that stop() can find it from its first operation on. After
        // run() the queued handler holds the session, and the local pointer may go.
        enroll(session);
        session->run();
    } else {
        auto session = std::make_shared<Session<beast::tcp_stream>>(
            this, beast::tcp_stream(std::move(socket)));
        enroll(session);
        session->run();
    }
}

// Keeps one asynchronous accept pending per listener and renews it after each round. The new
// socket is bound to its context here, in turn: with four contexts a counter of 5 picks context 1.
void HttpServer::Impl::accept(Listener& listener) {
    listener.acceptor.async_accept(
        contexts[nextContext++ % contexts.size()]->get_executor(),
        [self = this, &listener](const error_code& ec, tcp::socket socket) {
            // stop() closes the acceptor. A connection accepted just before that may still arrive
            // without an error, so the open state is checked too.
            if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
            if (ec) {
                // Out of descriptors or a connection gone before accept: try again shortly
                // instead of spinning.
                listener.retry.expires_after(std::chrono::milliseconds(50));
                listener.retry.async_wait([self, &listener](const error_code& wait) {
                    // stop() cancels the timer, which sets wait and ends the retries.
                    if (!wait) self->accept(listener);
                });
                return;
            }
            // Returning destroys the socket and so closes the new connection.
            if (self->stopping) return;
            self->adopt(listener, std::move(socket));
            // Take what else waits in the backlog now: the accepting thread also serves its
            // own connections, and one accept per turn would keep a burst of new clients
            // waiting for seconds.
            for (int i = 0; i < 512; ++i) {
                tcp::socket next(
                    self->contexts[self->nextContext % self->contexts.size()]->get_executor());
                error_code more;
                // The acceptor is non-blocking, so an empty backlog gives an error at once and
                // ends the loop. The limit of 512 lets the thread get back to its own connections
                // under a steady stream of clients.
                listener.acceptor.accept(next, more);
                if (more) break;
                // Counted after a success, so that a failed attempt does not skip a context.
                ++self->nextContext;
                self->adopt(listener, std::move(next));
            }
            self->accept(listener);
        });
}

// A thread count of 0 or less becomes 1: accepting needs a first context, and the choice of a
// context divides by their number.
HttpServer::HttpServer(Routes routes, ServerLimits limits, int threads)
    : _impl(std::make_unique<Impl>(std::max(1, threads))) {
    _impl->routes = std::move(routes);
    _impl->limits = limits;
}

HttpServer::~HttpServer() {
    stop();
}

// Binds at once but accepts nothing until start(), which goes through the listeners a single time,
// so call this before it. Returns the bound port, which matters for port 0, where the system picks
// one. Throws on failure, and the unfinished listener is then closed with its local pointer.
int HttpServer::listen(const std::string& host, int port, std::shared_ptr<ssl::context> tls) {
    auto& impl = *_impl;
    error_code ec;
    tcp::endpoint endpoint;
    auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoint = tcp::endpoint(address, std::uint16_t(port));
    } else {
        // Anything that is not a numeric address is looked up as a name, and the first result is
        // taken.
        tcp::resolver resolver(impl.acceptContext());
        auto found = resolver.resolve(host, std::to_string(port), ec);
        if (ec || found.empty()) throw std::runtime_error("cannot resolve " + host);
        endpoint = *found.begin();
    }
    auto listener = std::make_unique<Impl::Listener>(impl.acceptContext());
    auto& acceptor = listener->acceptor;
    // SO_REUSEADDR without SO_REUSEPORT: a second copy on the same port must fail, not share.
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs if the ones before it succeeded, so ec still holds the first error when it is
    // thrown.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // The backlog loop in accept() relies on this: a blocking accept there would halt the thread
    // once no client is waiting.
    if (!ec) acceptor.non_blocking(true, ec);
    if (ec) throw std::runtime_error(ec.message());
    listener->tls = std::move(tls);
    int bound = acceptor.local_endpoint().port();
    impl.listeners.push_back(std::move(listener));
    return bound;
}

void HttpServer::start() {
    auto& impl = *_impl;
    if (impl.started) return;
    impl.started = true;
    // The guards must exist before the threads do, because run() returns at once on a context
    // without work. The first accepts are queued here and run when the workers start.
    for (auto& context : impl.contexts)
        impl.work.push_back(asio::make_work_guard(*context));
    for (auto& listener : impl.listeners)
        asio::dispatch(listener->acceptor.get_executor(),
                       [self = _impl.get(), l = listener.get()] { self->accept(*l); });
    for (auto& context : impl.contexts)
        impl.workers.emplace_back([context = context.get()] { context->run(); });
}

// Shuts down in stages: no new connections, then a grace period for running answers, then closing
// what is left, then joining the threads. It must not be called from a worker, which would end up
// waiting for itself. Later calls return at once.
void HttpServer::stop() {
    auto& impl = *_impl;
    if (impl.stopped) return;
    impl.stopped = true;
    impl.stopping = true;
    // Without workers nobody would run a posted close, and waiting for it would hang; destroying
    // the listeners closes their sockets.
    if (!impl.started) {
        impl.listeners.clear();
        return;
    }
    for (auto& listener : impl.listeners) {
        std::promise<void> closed;
        // The acceptor is in use on its own thread, so it is closed there. Waiting keeps the
        // captured promise alive and ensures that no session is added after the list below is
        // taken.
        asio::post(listener->acceptor.get_executor(), [l = listener.get(), &closed] {
            error_code ignored;
            l->acceptor.close(ignored);
            l->retry.cancel();
            closed.set_value();
        });
        closed.get_future().wait();
    }
    {
        // The strong references go when the loop ends, before the wait; held any longer, they
        // would keep the registry from becoming empty.
        for (auto& session : impl.liveSessions())
            session->stopSoft();
        {
            std::unique_lock lock(impl.mutex);
            impl.changed.wait_for(lock, impl.limits.stopGrace,
                                  [&] { return impl.sessions.empty(); });
        }
        for (auto& session : impl.liveSessions())
            session->cut();
        {
            std::unique_lock lock(impl.mutex);
            impl.changed.wait_for(lock, std::chrono::milliseconds(500),
                                  [&] { return impl.sessions.empty(); });
        }
        // Closed sockets complete every pending operation, so the threads run out of work; a
        // session that still has not ended is dropped with the queue.
        impl.work.clear();
        bool ended = false;
        {
            std::lock_guard lock(impl.mutex);
            ended = impl.sessions.empty();
        }
        // Stopping the contexts makes run() return with handlers still queued; otherwise the joins
        // could wait without end for a stuck session.
        if (!ended)
            for (auto& context : impl.contexts)
                context->stop();
        for (auto& worker : impl.workers)
            worker.join();
        impl.workers.clear();
    }
    // Cleared after the joins, because handlers on the workers use plain pointers to the
    // listeners.
    impl.listeners.clear();
}

} // namespace service::detail
