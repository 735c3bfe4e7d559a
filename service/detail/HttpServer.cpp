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
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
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
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/sendfile.h>
#include <sys/socket.h>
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

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(HttpServer::Impl* server, Stream stream)
        : _server(server), _stream(std::move(stream)) {}

    ~Session() override { _server->leave(this); }

    void run() {
        asio::dispatch(_stream.get_executor(), [self = this->shared_from_this()] {
            if constexpr (kTls) {
                self->_state = State::Waiting;
                self->deadlineIn(self->_server->limits.headerTimeout);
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

    // One deadline per connection, moved by each step (header, body, answer, drain) and watched
    // by one timer that wakes only when the earliest deadline it knows of comes: moving the
    // deadline later, as every request does, costs no timer operation. A connection past its
    // deadline is closed, which ends whatever it waits for.
    void deadlineIn(Clock::duration span) {
        _deadline = Clock::now() + span;
        if (!_timerSet || _deadline < _timerAt) armTimer(_deadline);
    }
    void noDeadline() { _deadline = Clock::time_point::max(); }

    void armTimer(Clock::time_point at) {
        _timerSet = true;
        _timerAt = at;
        _deadlineTimer.expires_at(at);
        _deadlineTimer.async_wait([weak = this->weak_from_this()](const error_code& ec) {
            auto self = weak.lock();
            if (ec || !self || self->_state == State::Closed) return;
            self->_timerSet = false;
            if (Clock::now() >= self->_deadline) return self->close();
            if (self->_deadline != Clock::time_point::max()) self->armTimer(self->_deadline);
        });
    }

    // One deadline for the whole header (not per byte), so that a client dribbling a byte at a
    // time cannot hold the connection. Pipelined requests wait in _buffer.
    void readHeader() {
        if (_stopAsked) return close();
        _state = State::Waiting;
        _parser.emplace();
        _path.clear();
        _parser->header_limit(std::uint32_t(_server->limits.maxHeaderBytes));
        _parser->body_limit(std::uint64_t(_server->limits.maxBodyBytes));
        deadlineIn(_server->limits.headerTimeout);
        parseHeader();
    }

    // The header is parsed here rather than by async_read_header so that its raw bytes can be
    // looked at first: the parser joins folded lines silently, and a folded line is how one
    // header is smuggled past a front that reads it as two.
    void parseHeader() {
        if (_buffer.size() > 0) {
            auto data = _buffer.data();
            std::string_view bytes(static_cast<const char*>(data.data()), data.size());
            std::size_t end = bytes.find("\r\n\r\n");
            std::string_view head = bytes.substr(0, end == bytes.npos ? bytes.size() : end + 2);
            if (head.find("\r\n ") != head.npos || head.find("\r\n\t") != head.npos) {
                _start = Clock::now();
                _state = State::Reading;
                return refuse(400, "malformed request: folded header line");
            }
            error_code ec;
            std::size_t used = _parser->put(data, ec);
            _buffer.consume(used);
            if (!ec && _parser->is_header_done()) return onHeader({});
            if (ec && ec != http::error::need_more) return onHeader(ec);
        }
        // What the buffer has room for, at least a little: a client that sends its header a
        // byte at a time costs a small buffer, not a large one.
        const std::size_t room =
            std::clamp<std::size_t>(_buffer.capacity() - _buffer.size(), 512, kReadBytes);
        _stream.async_read_some(_buffer.prepare(room), [self = this->shared_from_this()](
                                                           const error_code& ec, std::size_t n) {
            self->_buffer.commit(n);
            if (!ec) return self->parseHeader();
            if (ec == asio::error::eof || ec == ssl::error::stream_truncated)
                return self->onHeader(self->_buffer.size() == 0 && !self->_parser->got_some()
                                          ? http::error::end_of_stream
                                          : http::error::partial_message);
            self->onHeader(ec);
        });
    }

    void onHeader(const error_code& ec) {
        _start = Clock::now();
        _state = State::Reading;
        if (ec) return readFailed(ec);
        auto& req = _parser->get();
        // Transfer codings other than a lone "chunked" would leave the body's end unknown, and
        // its bytes would be read as the next request.
        auto codings = req.count(http::field::transfer_encoding);
        if (codings > 1 ||
            (codings == 1 && (!_parser->chunked() ||
                              !beast::iequals(req[http::field::transfer_encoding], "chunked"))))
            return refuse(400, "malformed request: unsupported Transfer-Encoding");
        if (codings == 1 && req.version() < 11)
            return refuse(400, "malformed request: Transfer-Encoding in HTTP/1.0");
        // One Host: two could name different sites to a front and to us, and HTTP/1.1 requires it.
        auto hosts = req.count(http::field::host);
        if (hosts > 1) return refuse(400, "malformed request: more than one Host");
        if (hosts == 0 && req.version() >= 11)
            return refuse(400, "malformed request: no Host (required in HTTP/1.1)");
        if (_parser->is_done()) return handle();
        deadlineIn(_server->limits.headerTimeout);
        if (beast::iequals(req[http::field::expect], "100-continue")) {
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
        keepAlive = keepAlive && !_stopAsked && !_server->stopping;
        const auto& req = _parser->get();
        // A refused header may still have given its request line.
        const bool parsed = !req.target().empty();
        if (parsed && _path.empty())
            _path = decodePath(view(req.target().substr(0, req.target().find('?'))));
        const unsigned version = parsed ? req.version() : 11;
        const bool head = parsed && req.method() == http::verb::head;
        const std::uint64_t bytes = answer.file ? std::uint64_t(answer.length) : answer.body.size();
        const bool noBody = answer.status == http::status::not_modified;
        _logMethod = parsed ? logSafe(view(req.method_string()), 16) : "-";
        _logPath = parsed ? logSafe(_path) : "-";
        _logStatus = int(answer.status);
        _logBytes = head || noBody ? 0 : bytes;
        if (!parsed) _start = Clock::now();

        _logBytes = 0; // what actually went out, counted as it goes
        auto out = std::make_shared<Outgoing>();
        out->keepAlive = keepAlive;
        const bool gather =
            !answer.file && !head && !noBody && (kTls || answer.body.size() <= kGatherBytes);
        out->text.reserve(256 + (gather ? answer.body.size() : 0));
        writeHeader(out->text, version, answer, keepAlive,
                    noBody ? std::nullopt : std::optional(bytes));
        out->headerBytes = out->text.size();
        if (head || noBody) {
        } else if (answer.file) {
            out->file = std::move(answer.file);
            out->first = answer.first;
            out->length = answer.length;
            return sendFile(std::move(out));
        } else if (gather) {
            // One buffer: TLS writes a record per buffer, and a small body is cheaper copied
            // than sent in a second piece.
            out->text += answer.body;
        } else {
            out->body = std::move(answer.body);
        }
        sendText(std::move(out));
    }

    struct Outgoing {
        bool keepAlive = false;
        std::string text; // the header, and the body when it travels with it
        std::size_t headerBytes = 0;
        std::string body; // a body sent behind the header in the same write
        std::shared_ptr<const StoredFile> file;
        std::int64_t first = 0;
        std::int64_t length = 0;
        std::int64_t sent = 0;      // of the file span
        std::size_t headerSent = 0; // plain file answers: of `text`
        std::vector<char> chunk;    // TLS file answers
    };

    // The status line and header of an answer, as Beast would write them: the route's fields
    // in order, then Connection where the version's default is not meant, then Content-Length.
    static void writeHeader(std::string& out, unsigned version, const Answer& answer,
                            bool keepAlive, std::optional<std::uint64_t> contentLength) {
        out += version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
        char number[24];
        out.append(number, std::to_chars(number, number + sizeof number,
                                         static_cast<unsigned>(answer.status))
                               .ptr);
        out += ' ';
        out += view(http::obsolete_reason(answer.status));
        out += "\r\n";
        for (auto& field : answer.headers) {
            out += view(field.name_string());
            out += ": ";
            out += view(field.value());
            out += "\r\n";
        }
        if (version >= 11 && !keepAlive) out += "Connection: close\r\n";
        if (version < 11 && keepAlive) out += "Connection: keep-alive\r\n";
        if (contentLength) {
            out += "Content-Length: ";
            out.append(number, std::to_chars(number, number + sizeof number, *contentLength).ptr);
            out += "\r\n";
        }
        out += "\r\n";
    }

    void sendText(std::shared_ptr<Outgoing> out) {
        deadlineIn(_server->limits.writeTimeout);
        std::array<asio::const_buffer, 2> pieces{asio::buffer(out->text), asio::buffer(out->body)};
        asio::async_write(
            _stream, pieces,
            [self = this->shared_from_this(), out](const error_code& ec, std::size_t n) {
                self->_logBytes = n > out->headerBytes ? n - out->headerBytes : 0;
                self->answered(*out, !ec);
            });
    }

    // A file span: on plain connections the kernel copies it (sendfile) with the header in front
    // of it in one segment where it fits; on TLS it goes in large reads, each one write.
    void sendFile(std::shared_ptr<Outgoing> out) {
        if constexpr (kTls) {
            out->chunk.resize(out->headerBytes + std::size_t(std::min(out->length, kTlsChunk)));
            std::memcpy(out->chunk.data(), out->text.data(), out->headerBytes);
            // Read before the move: argument order is unspecified, and GCC for AArch64 moves
            // first.
            const std::size_t prefix = out->headerBytes;
            tlsChunk(std::move(out), prefix);
        } else {
            noDeadline();
            pumpFile(std::move(out));
        }
    }

    void tlsChunk(std::shared_ptr<Outgoing> out, std::size_t prefix) {
        std::size_t want = std::size_t(std::min<std::int64_t>(
            out->length - out->sent, std::int64_t(out->chunk.size() - prefix)));
        std::size_t got = 0;
        while (got < want) {
            ssize_t n = ::pread(out->file->fd(), out->chunk.data() + prefix + got, want - got,
                                off_t(out->first + out->sent + std::int64_t(got)));
            if (n <= 0) break; // the file shrank under us: a short body and a closed connection
            got += std::size_t(n);
        }
        if (got == 0 && want > 0) return answered(*out, false);
        deadlineIn(_server->limits.writeTimeout);
        asio::async_write(_stream, asio::buffer(out->chunk.data(), prefix + got),
                          [self = this->shared_from_this(), out, prefix,
                           cut = got < want](const error_code& ec, std::size_t n) {
                              std::size_t body = n > prefix ? n - prefix : 0;
                              out->sent += std::int64_t(body);
                              self->_logBytes = std::uint64_t(out->sent);
                              if (ec || cut) return self->answered(*out, false);
                              if (out->sent >= out->length) return self->answered(*out, true);
                              self->tlsChunk(out, 0);
                          });
    }

    void pumpFile(std::shared_ptr<Outgoing> out) {
        const int socket = lowest().socket().native_handle();
        error_code ignored;
        lowest().socket().native_non_blocking(true, ignored);
        while (out->headerSent < out->headerBytes) {
            ssize_t n = ::send(socket, out->text.data() + out->headerSent,
                               out->headerBytes - out->headerSent,
                               MSG_NOSIGNAL | (out->length > 0 ? MSG_MORE : 0));
            if (n > 0) {
                out->headerSent += std::size_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return awaitWritable(out);
            if (n < 0 && errno == EINTR) continue;
            return answered(*out, false);
        }
        while (out->sent < out->length) {
            off_t offset = off_t(out->first + out->sent);
            std::size_t want =
                std::size_t(std::min<std::int64_t>(out->length - out->sent, 1 << 22));
            ssize_t n = ::sendfile(socket, out->file->fd(), &offset, want);
            if (n > 0) {
                out->sent += n;
                _logBytes = std::uint64_t(out->sent);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return awaitWritable(out);
            if (n < 0 && errno == EINTR) continue;
            return answered(*out, false); // n == 0: the file shrank under us
        }
        answered(*out, true);
    }

    // A client that takes no bytes for the write timeout is dropped.
    void awaitWritable(std::shared_ptr<Outgoing> out) {
        const unsigned turn = ++_waitTurn;
        _waitTimer.expires_after(_server->limits.writeTimeout);
        _waitTimer.async_wait([self = this->shared_from_this(), turn](const error_code& ec) {
            if (!ec && turn == self->_waitTurn) self->close();
        });
        lowest().socket().async_wait(tcp::socket::wait_write, [self = this->shared_from_this(), out,
                                                               turn](const error_code& ec) {
            ++self->_waitTurn;
            self->_waitTimer.cancel();
            if (ec || self->_state == State::Closed) return self->answered(*out, false);
            self->pumpFile(out);
        });
    }

    void answered(const Outgoing& out, bool complete) {
        logExchange();
        if (!complete) return close();
        if (out.keepAlive && !_stopAsked) return readHeader();
        finish();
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
        deadlineIn(std::chrono::seconds(2));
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
        if (_state == State::Closed) return;
        _state = State::Closed;
        _waitTimer.cancel();
        _deadlineTimer.cancel();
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
    std::string _logMethod, _logPath;
    int _logStatus = 0;
    std::uint64_t _logBytes = 0;
    std::unique_ptr<char[]> _scratch; // only while draining
    asio::steady_timer _waitTimer{_stream.get_executor()};
    unsigned _waitTurn = 0;
    asio::steady_timer _deadlineTimer{_stream.get_executor()};
    Clock::time_point _deadline = Clock::time_point::max();
    Clock::time_point _timerAt{}; // when the timer wakes, while _timerSet
    bool _timerSet = false;
    static constexpr std::size_t kScratchBytes = 16 * 1024;
    static constexpr std::size_t kReadBytes = 16 * 1024;
    static constexpr std::size_t kGatherBytes = 4 * 1024;
    static constexpr std::int64_t kTlsChunk = 256 * 1024;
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
