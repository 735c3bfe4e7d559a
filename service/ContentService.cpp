/*
 * Answers HTTP and HTTPS requests for stored files and for signed URLs to them. start checks the
 * configuration, builds the keys, signer and storage that the handlers share, binds the listeners
 * and only then lets the server run; stop takes down the server first and the log last. route
 * picks a handler by path and method, and the handler fills the Answer or leaves it to sendError.
 * Downloads end in handleFile, with or without a signature in the URL, while signed-URL requests
 * write their JSON by hand. Finished requests become log lines that LineWriter passes to the sink
 * on a separate thread.
 */
#include "service/ContentService.h"

#include "engine/core/Log.h"
#include "service/ApiKeys.h"
#include "service/RequestForm.h"
#include "service/Storage.h"
#include "service/StorageLayout.h"
#include "service/StorageName.h"
#include "service/UrlSigner.h"
#include "service/detail/HttpServer.h"
#include "service/detail/HttpText.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/string.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace service {
namespace {

using Json = nlohmann::ordered_json;
using detail::Answer;
using detail::Request;
namespace http = detail::http;
namespace layout = service::layout;

// The output is compact and keeps valid UTF-8 as it is. The replace handler turns invalid bytes
// into U+FFFD where the default one would throw.
std::string dump(const Json& j) {
    // Names come from outside and need not be UTF-8; never let that turn into an exception.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The body repeats the HTTP status as its code, so the two cannot differ. Headers set before the
// call stay in the answer: route relies on that for Allow, and handleFile for Content-Range on a
// 416.
void sendError(Answer& res, int status, const std::string& message) {
    res.status = http::status(status);
    res.body = dump(Json{{"code", status}, {"success", false}, {"message", message}});
    res.headers.set(http::field::content_type, "application/json");
}

// JSON text written straight into the answer: a signed-URL answer is a few fixed fields per
// file, and building a document tree for it costs more than the rest of the request.
// Printable ASCII but the quote and the backslash: JSON text as it is.
constexpr auto kJsonPlain = [] {
    // Entries not set below stay false, so control bytes and everything from 0x80 up leave the
    // fast path in appendJsonString. The index must be an unsigned byte, or a negative char would
    // fall outside the table.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[std::size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

// Appends text with its surrounding quotes in one of three ways: text that is all plain is copied
// whole, text with a byte from 0x80 up goes to the JSON library, and other ASCII is escaped here.
// Empty text takes the first way and gives two quotes.
void appendJsonString(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    while (plain < text.size() && kJsonPlain[static_cast<unsigned char>(text[plain])])
        ++plain;
    if (plain == text.size()) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // Starting at plain is enough, as the bytes before it are known to be ASCII. Nothing has been
    // appended yet, so the library's output, which brings its own quotes, can still take over.
    for (unsigned char c : text.substr(plain))
        if (c >= 0x80) {
            out += dump(Json(std::string(text))); // the library knows UTF-8
            return;
        }
    out += '"';
    // Runs without anything to escape go in one piece.
    std::size_t run = 0;
    // run marks the first byte not yet copied. For a"b the quote at index 1 flushes a, moves run
    // to 2 and writes the escape; the append after the loop then adds b.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

struct Address {
    std::string host;
    int port = 0;
};

// Splits at the last colon, so a bracketed IPv6 host keeps its own: [::1]:8080 gives host ::1 and
// port 8080. Throws std::runtime_error naming the setting when a part is empty or the port is not
// a whole number from 0 to 65535.
Address parseAddress(const std::string& text, const char* what) {
    auto fail = [&]() {
        return std::runtime_error(std::string("\"") + what + "\" must be host:port, not \"" + text +
                                  "\"");
    };
    std::size_t colon = text.rfind(':');
    // Refusing a colon at index 0 also keeps the host non-empty, which front and back below need.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) throw fail();
    Address address;
    address.host = text.substr(0, colon);
    if (address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    try {
        std::size_t used = 0;
        address.port = std::stoi(text.substr(colon + 1), &used);
        // used counts the characters stoi took, so 80x is refused although stoi reads 80 from it.
        // This throw is a runtime_error and passes the catch below, which is there for stoi's own
        // invalid_argument and out_of_range.
        if (used != text.size() - colon - 1 || address.port < 0 || address.port > 65535)
            throw fail();
    } catch (const std::logic_error&) {
        throw fail();
    }
    return address;
}

// Compares only the start, ignoring case, so a parameter such as a charset after the media type is
// accepted.
bool isFormBody(const Request& req) {
    static constexpr std::string_view form = "application/x-www-form-urlencoded";
    auto type = req[http::field::content_type];
    return type.size() >= form.size() &&
           boost::beast::iequals(type.substr(0, form.size()), {form.data(), form.size()});
}

void ignoreSigpipe() {
    // A client that hangs up while TLS writes must not end the process.
    struct sigaction current {};
    // Only the default action is replaced; a handler the process installed itself stays in place.
    // The setting is process-wide and stop does not restore it.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
}

// One call per line, or one per batch of lines that came together.
struct RequestLogSink {
    // batch wins when both are set, and line is called without a check, so at least one of them
    // has to hold a function.
    std::function<void(std::string_view)> line;
    std::function<void(const std::vector<std::string>&)> batch;
    void operator()(std::string_view text) const {
        if (batch)
            batch({std::string(text)});
        else
            line(text);
    }
    // Stops between lines once `left` is set: a sink left behind must not be called again.
    void operator()(const std::vector<std::string>& lines, const std::atomic<bool>& left) const {
        // A batch is handed over in one call, so left matters only when lines go out one by one.
        if (batch) return batch(lines);
        for (auto& l : lines) {
            if (left) return;
            line(l);
        }
    }
};

// Request lines go out on a thread of their own: a slow standard output (a pipe, a busy
// terminal) or the log's lock must not hold up the threads that serve connections. Lines that
// find the queue full are dropped and counted (the log says so once, and the total at the end),
// and stopping waits for the sink only for a bounded time.
class LineWriter {
public:
    // The thread gets its own shared pointer, so the state outlives this object if the destructor
    // has to detach the thread. The sink is filled in before the thread starts because run calls
    // it without the lock. A capacity of 0 is raised to 1, as push would otherwise drop every
    // line.
    LineWriter(RequestLogSink sink, std::size_t capacity) : _state(std::make_shared<State>()) {
        _state->sink = std::move(sink);
        _state->capacity = std::max<std::size_t>(1, capacity);
        _thread = std::thread([state = _state] { run(*state); });
    }
    // Setting ending lets run write what is still queued before it sets done. The wait covers that
    // whole drain, 1.5 seconds in all and not per line.
    ~LineWriter() {
        {
            std::lock_guard lock(_state->mutex);
            _state->ending = true;
        }
        _state->changed.notify_all();
        std::unique_lock lock(_state->mutex);
        bool drained = _state->finished.wait_for(lock, kStopWait, [&] { return _state->done; });
        // The mutex is not recursive, so it has to be free before the branch below locks it again.
        lock.unlock();
        if (drained) {
            _thread.join();
        } else {
            // A sink stuck in a write that nobody reads: leave it behind (it holds its own
            // state) rather than keep the service from stopping.
            {
                std::lock_guard again(_state->mutex);
                _state->abandoned = true;
            }
            _thread.detach();
        }
    }
    // Does not wait for the sink, since run releases the mutex during sink calls. A wake-up is
    // sent for the first line after idling and when the queue reaches exactly half its capacity:
    // with room for 8 lines, the fourth ends the gathering early.
    void push(std::string line) {
        std::lock_guard lock(_state->mutex);
        if (_state->pending.size() >= _state->capacity) {
            ++_state->dropped;
            return;
        }
        _state->pending.push_back(std::move(line));
        // The writer looks every few milliseconds anyway; waking it for every line would cost
        // a thread switch per request.
        if (_state->idle || _state->pending.size() == _state->capacity / 2)
            _state->changed.notify_one();
    }
    std::uint64_t dropped() const {
        std::lock_guard lock(_state->mutex);
        return _state->dropped;
    }

private:
    static constexpr std::chrono::milliseconds kStopWait{1500};
    // After a first line the writer waits up to this long for more, so a burst reaches the sink as
    // one batch.
    static constexpr std::chrono::milliseconds kGather{10};
    struct State {
        RequestLogSink sink;
        std::size_t capacity = 0;
        std::mutex mutex;
        std::condition_variable changed, finished;
        std::vector<std::string> pending;
        std::uint64_t dropped = 0;
        // The drop count when the notice was first given; once it is non-zero the notice is not
        // repeated.
        std::uint64_t droppedTold = 0;
        // ending is the request to stop and done is run's reply; both change under the mutex.
        bool ending = false;
        bool done = false;
        // Atomic because the sink's loop reads it between lines without holding the mutex.
        std::atomic<bool> abandoned{false};
        bool idle = false; // waiting for a first line, not gathering more
    };

    // Holds the mutex except while waiting or calling the sink. Each pass waits for a first line,
    // gathers more, swaps the queue out and writes it. Once ending is set it skips the gathering
    // and goes on until the queue is empty, so queued lines are still written unless the writer is
    // abandoned first.
    static void run(State& s) {
        std::vector<std::string> batch;
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.idle = true;
            s.changed.wait(lock, [&] { return s.ending || !s.pending.empty(); });
            s.idle = false;
            // Lines that come together go out together.
            if (!s.ending)
                s.changed.wait_for(lock, kGather,
                                   [&] { return s.ending || s.pending.size() >= s.capacity / 2; });
            if (s.abandoned) break;
            // An empty queue here means ending is set, since the first wait lets nothing else
            // through. The total is therefore the last line the sink gets.
            if (s.pending.empty()) {
                if (s.dropped > 0) {
                    std::string total = "request log: " + std::to_string(s.dropped) +
                                        " lines dropped in all (the log could not keep up)";
                    lock.unlock();
                    s.sink(total);
                    lock.lock();
                }
                break;
            }
            // Takes all lines at once and hands push the vector emptied in the previous pass,
            // whose storage can be used again.
            batch.swap(s.pending);
            const bool tell = s.dropped > 0 && s.droppedTold == 0;
            if (tell) s.droppedTold = s.dropped;
            lock.unlock();
            if (tell)
                s.sink("request log: the log cannot keep up; dropping lines (counted, total at "
                       "stop)");
            s.sink(batch, s.abandoned);
            batch.clear();
            // The next pass needs the mutex, and so does setting done after the loop, or the
            // destructor's wait could miss the change.
            lock.lock();
            if (s.abandoned) break;
        }
        s.done = true;
        s.finished.notify_all();
    }

    std::shared_ptr<State> _state;
    std::thread _thread;
};

} // namespace

struct ContentService::Impl {
    ServiceConfig config;
    RequestLogSink log{[](std::string_view line) { engine::Log::info(line); }, {}};
    // Empty until start builds them from config. The handlers dereference them without a check,
    // which holds because the server runs only after that.
    std::optional<ApiKeys> keys;
    std::optional<UrlSigner> signer;
    std::optional<Storage> storage;
    std::unique_ptr<LineWriter> requestLog;
    // Also the mark of a running service: start refuses when it is set, and stop does nothing when
    // it is not.
    std::unique_ptr<detail::HttpServer> server;
    int httpPort = 0;
    int httpsPort = 0;

    void route(const Request& req, const std::string& path, std::string_view query, Answer& res);
    void handleSignedUrl(const Request& req, Answer& res);
    void handleSignedFile(const Request& req, const std::string& key, std::string_view query,
                          Answer& res);
    void handleVerify(const Request& req, Answer& res);
    bool signatureHolds(const std::string& key, std::string_view query) const;
    void handleFile(const Request& req, const std::string& name, Answer& res);
    void appendEntry(std::string& out, std::string_view objectKey, const FileFacts& file,
                     std::int64_t now) const;
    std::string ownerJson; // the same for every file
    // "http(s)://host/", JSON-escaped without the quotes
    std::string contentUrlPrefix, catalogueUrlPrefix;
    void logRequest(const detail::Exchange& exchange);
    std::shared_ptr<boost::asio::ssl::context> tlsContext() const;
};

// Compares the fixed endpoints by full path first, then the two file routes by prefix. An unknown
// path gets 404 whatever its method; a known path with the wrong method gets 405 with an Allow
// header.
void ContentService::Impl::route(const Request& req, const std::string& path,
                                 std::string_view query, Answer& res) {
    const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    for (auto endpoint : layout::kSignedUrlEndpoints) {
        if (path != endpoint) continue;
        if (req.method() == http::verb::post) return handleSignedUrl(req, res);
        res.headers.set(http::field::allow, "POST");
        return sendError(res, 405, "signed URLs are asked for with a form POST");
    }
    if (path == layout::kVerifyRoute) {
        if (get) return handleVerify(req, res);
        res.headers.set(http::field::allow, "GET, HEAD");
        return sendError(res, 405, "signatures are checked with GET or HEAD");
    }
    const std::string signedPrefix =
        std::string(layout::kSignedRoute) + std::string(layout::kKeyPrefix);
    bool file = path.rfind(layout::kServerPath, 0) == 0;
    bool signedFile = path.rfind(signedPrefix, 0) == 0;
    if (!file && !signedFile) return sendError(res, 404, detail::statusText(404));
    if (!get) {
        res.headers.set(http::field::allow, "GET, HEAD");
        return sendError(res, 405, "files are fetched with GET or HEAD");
    }
    if (file) return handleFile(req, path.substr(layout::kServerPath.size()), res);
    // Only the route is cut off, not the key prefix, because the signature was made over the
    // object key with that prefix.
    handleSignedFile(req, path.substr(layout::kSignedRoute.size()), query, res);
}

// The API key and the app are checked before the other fields are parsed. One refused or unknown
// name fails the whole request: the half-written body is local and is dropped, so an answer never
// lists only some of the files asked for.
void ContentService::Impl::handleSignedUrl(const Request& req, Answer& res) {
    if (!isFormBody(req))
        return sendError(res, 415, "expected an application/x-www-form-urlencoded body");
    auto fields = RequestForm::decodeBody(req.body());
    if (!fields) return sendError(res, 400, "malformed form body: broken percent escape");
    const std::string* key = RequestForm::find(*fields, "key");
    if (!key || !keys->accepts(*key)) return sendError(res, 401, "missing or invalid API key");
    const std::string* app = RequestForm::find(*fields, "app");
    if (!app || *app != layout::kAppName) return sendError(res, 403, "unknown app");

    // The fields are moved away here, so key and app, which point into them, must not be used from
    // this line on.
    auto parsed = RequestForm::fromFields(std::move(*fields));
    if (auto* error = std::get_if<std::string>(&parsed)) return sendError(res, 400, *error);
    auto& form = std::get<RequestForm>(parsed);
    if (form.names.size() > config.maxFiles)
        return sendError(res, 413,
                         "too many files in one request: " + std::to_string(form.names.size()) +
                             " (limit " + std::to_string(config.maxFiles) + ")");

    // Taken once, so all URLs in one answer are signed for the same moment.
    std::int64_t now = UrlSigner::now();
    std::string body = R"({"code":200,"success":true,"message":"OK","data":[)";
    // Room for 400 bytes per file plus the closing two characters, so 10 files ask for 4002 bytes
    // beyond the opening. This is an estimate; the string still grows if entries are longer.
    body.reserve(body.size() + 400 * form.names.size() + 2);
    bool first = true;
    const auto fresh = storage->freshness();
    for (auto& name : form.names) {
        if (auto problem = storageNameProblem(name))
            return sendError(res, 400, "refused file name: " + *problem);
        // The object key is the storage path behind the key prefix; one buffer per thread.
        thread_local std::string objectKey;
        // assign drops the previous name but can reuse the buffer. Bulk names are taken below the
        // content folder, other names directly behind the key prefix.
        objectKey.assign(layout::kKeyPrefix);
        if (form.kind == RequestForm::Kind::Bulk) objectKey += layout::kContentFolder;
        objectKey += name;
        // A view into the buffer, so it can only be taken once the name is complete and is stale
        // after the next assign.
        const std::string_view relative =
            std::string_view(objectKey).substr(layout::kKeyPrefix.size());
        const FileFacts* file = storage->describe(relative, fresh);
        if (!file) return sendError(res, 404, "no such file: " + detail::logSafe(name, 200));
        if (!first) body += ',';
        first = false;
        appendEntry(body, objectKey, *file, now);
    }
    body += "]}";
    res.status = http::status::ok;
    res.body = std::move(body);
    res.headers.set(http::field::content_type, "application/json");
}

// objectKey must start with the key prefix. The prefix is cut off only to recognise the catalogue;
// it stays in the URL, in the signed text and in Key.
void ContentService::Impl::appendEntry(std::string& out, std::string_view objectKey,
                                       const FileFacts& file, std::int64_t now) const {
    // The URL is percent-escaped and signed into the answer as it is written: nothing in it but
    // the host needs JSON escaping, and the host's is done once (see urlPrefix).
    const std::string_view relative = objectKey.substr(layout::kKeyPrefix.size());
    out += R"({"url":")";
    // The app rewrites the catalogue's URL from a plain-http catalogue CDN address.
    out += relative == layout::kCatalogue ? catalogueUrlPrefix : contentUrlPrefix;
    detail::appendEscapedPath(out, objectKey);
    out += '?';
    signer->appendQuery(out, objectKey, now);
    out += R"(","metadata":{"Key":)";
    appendJsonString(out, objectKey);
    out += R"(,"LastModified":)";
    appendJsonString(out, file.lastModified);
    out += R"(,"ETag":)";
    appendJsonString(out, file.etag);
    out += R"(,"Size":)";
    // 24 characters hold any 64-bit number, whose longest form takes 20, so the error code can be
    // ignored.
    char number[24];
    auto [end, ec] = std::to_chars(number, number + sizeof number, file.size);
    (void)ec;
    out.append(number, end);
    out += R"(,"StorageClass":"STANDARD","Owner":)";
    out += ownerJson;
    out += "}}";
}

bool ContentService::Impl::signatureHolds(const std::string& key, std::string_view query) const {
    // The query as a form: the first of each name counts; a broken escape verifies nothing.
    auto fields = RequestForm::decodeBody(query);
    // A missing parameter is passed on as an empty string, and so is each one when the query could
    // not be decoded.
    auto param = [&](std::string_view name) {
        const std::string* value = fields ? RequestForm::find(*fields, name) : nullptr;
        return value ? *value : std::string();
    };
    return signer->verify(key, param("expires"), param("signature"), UrlSigner::now());
}

// route has already matched the key prefix at the start of key. The signature is checked with it,
// and it is dropped only to get the storage name.
void ContentService::Impl::handleSignedFile(const Request& req, const std::string& key,
                                            std::string_view query, Answer& res) {
    if (!signatureHolds(key, query))
        return sendError(res, 403, "missing, wrong or expired signature");
    handleFile(req, key.substr(layout::kKeyPrefix.size()), res);
}

// Checks a signature on behalf of a front server, which passes the original target in a header.
// The answer is 204 without a body, or the same 403 for each kind of failure. Storage is not
// consulted, so a valid signature for a file that does not exist still gives 204.
void ContentService::Impl::handleVerify(const Request& req, Answer& res) {
    // The target is read as this server reads its own: decoded once, and only a name that
    // passes the storage's checks, so that the front serves exactly the file that was signed
    // (its own normalisation of "..", "//" or escapes cannot turn one name into another).
    std::string_view target = detail::view(req[boost::beast::string_view(
        layout::kOriginalUriHeader.data(), layout::kOriginalUriHeader.size())]);
    // A raw "#" ends the path for a front that takes it for a fragment, so the name it would
    // serve is not the one checked here.
    if (target.find('#') != target.npos)
        return sendError(res, 403, "missing, wrong or expired signature");
    // Without a question mark, mark is npos: the whole target becomes the path and the query is
    // empty. The query stays encoded here because signatureHolds decodes it.
    std::size_t mark = target.find('?');
    std::string path = detail::decodePath(target.substr(0, mark));
    std::string_view query = mark == target.npos ? std::string_view() : target.substr(mark + 1);
    const std::string signedPrefix =
        std::string(layout::kSignedRoute) + std::string(layout::kKeyPrefix);
    // The prefix test has to come first, because the substr calls after it throw if the path is
    // shorter than the part they skip.
    bool good = path.rfind(signedPrefix, 0) == 0 &&
                !storageNameProblem(path.substr(signedPrefix.size())) &&
                signatureHolds(path.substr(layout::kSignedRoute.size()), query);
    if (!good) return sendError(res, 403, "missing, wrong or expired signature");
    res.status = http::status::no_content;
}

// Sends a file by its storage name, whole or as one range, or tells the client that its copy is
// current. The validators are set before the early returns, so a 304 carries them too. No data is
// read here: the answer takes over the opened file with a start and a length.
void ContentService::Impl::handleFile(const Request& req, const std::string& name, Answer& res) {
    if (auto problem = storageNameProblem(name))
        return sendError(res, 400, "refused path: " + *problem);
    auto file = storage->open(name);
    if (!file) return sendError(res, 404, "no such file");

    const std::string lastModified = detail::httpDate(file->mtimeSeconds());
    res.headers.set(http::field::etag, file->etag());
    res.headers.set(http::field::last_modified, lastModified);
    res.headers.set(http::field::accept_ranges, "bytes");
    auto ifNoneMatch = req.find(http::field::if_none_match);
    // Settled before any range, so a client whose copy is current gets 304 even when it asked for
    // part of the file.
    if (ifNoneMatch != req.end() &&
        detail::etagMatches(detail::view(ifNoneMatch->value()), file->etag())) {
        res.status = http::status::not_modified;
        return;
    }

    detail::ByteRange span{0, file->size()};
    res.status = http::status::ok;
    auto range = req.find(http::field::range);
    auto ifRange = req.find(http::field::if_range);
    // A range of a file that changed since the client's copy would splice old and new bytes:
    // without a matching validator the whole file goes out.
    bool rangeApplies =
        range != req.end() &&
        (ifRange == req.end() ||
         detail::ifRangeMatches(detail::view(ifRange->value()), file->etag(), lastModified));
    if (rangeApplies) {
        // A range that is neither satisfiable nor unsatisfiable is passed over, and the whole file
        // goes out with 200.
        auto asked = detail::parseRange(detail::view(range->value()), file->size());
        if (asked.kind == detail::RangeKind::Unsatisfiable) {
            res.headers.set(http::field::content_range, "bytes */" + std::to_string(file->size()));
            return sendError(res, 416, "range not satisfiable");
        }
        if (asked.kind == detail::RangeKind::Satisfiable) {
            span = asked.range;
            res.status = http::status::partial_content;
            // The last position is inclusive, hence the minus one: 20 bytes from position 10 of a
            // 100-byte file give bytes 10-29/100.
            res.headers.set(http::field::content_range,
                            "bytes " + std::to_string(span.first) + "-" +
                                std::to_string(span.first + span.length - 1) + "/" +
                                std::to_string(file->size()));
        }
    }

    res.headers.set(http::field::content_type, detail::contentTypeFor(name));
    res.first = span.first;
    res.length = span.length;
    // The move takes the contents of file, so everything that reads its size or tag has to stay
    // above this line.
    res.file = std::make_shared<StoredFile>(std::move(*file));
}

void ContentService::Impl::logRequest(const detail::Exchange& exchange) {
    // The path only: the query of a signed URL holds its signature, the body the API key.
    // "<method> <path> <status> <body bytes> <milliseconds>ms"
    char status[16], bytes[24], ms[64];
    auto statusEnd = std::to_chars(status, status + sizeof status, exchange.status).ptr;
    auto bytesEnd = std::to_chars(bytes, bytes + sizeof bytes, exchange.bodyBytes).ptr;
    auto msText =
        std::to_chars(ms, ms + sizeof ms, exchange.milliseconds, std::chars_format::fixed, 2);
    std::string line;
    line.reserve(exchange.method.size() + exchange.path.size() + 48);
    line += exchange.method;
    line += ' ';
    line += exchange.path;
    line += ' ';
    line.append(status, statusEnd);
    line += ' ';
    line.append(bytes, bytesEnd);
    line += ' ';
    // If the number does not fit the buffer, the line shows -ms instead of a broken number.
    if (msText.ec == std::errc())
        line.append(ms, msText.ptr);
    else
        line += "-";
    line += "ms";
    requestLog->push(std::move(line));
}

// Each step runs only if those before it succeeded, so ec keeps the first failure and one throw at
// the end covers them all.
std::shared_ptr<boost::asio::ssl::context> ContentService::Impl::tlsContext() const {
    namespace ssl = boost::asio::ssl;
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
    boost::system::error_code ec;
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                     ec);
    if (!ec) tls->use_certificate_chain_file(config.certFile.string(), ec);
    if (!ec) tls->use_private_key_file(config.keyFile.string(), ssl::context::pem, ec);
    // Both files can load and still not belong together; OpenSSL returns 1 only when the key
    // matches the certificate.
    if (!ec && ::SSL_CTX_check_private_key(tls->native_handle()) != 1)
        ec = boost::asio::error::invalid_argument;
    if (ec)
        throw std::runtime_error("cannot load the TLS certificate " + config.certFile.string() +
                                 " or key " + config.keyFile.string());
    return tls;
}

ContentService::ContentService(ServiceConfig config) : _impl(std::make_unique<Impl>()) {
    _impl->config = std::move(config);
}

ContentService::~ContentService() {
    stop();
}

// Replaces both forms of the sink, so the setter called last decides. start copies the sink into
// the LineWriter, so a running service keeps its old one until the next start.
void ContentService::setRequestLog(std::function<void(std::string_view)> log) {
    _impl->log = RequestLogSink{std::move(log), {}};
}

void ContentService::setRequestLogBatches(
    std::function<void(const std::vector<std::string>& lines)> log) {
    _impl->log = RequestLogSink{{}, std::move(log)};
}

// Throws when the service already runs or a part cannot be set up. impl.server is assigned only
// after the server has started, so after a failure the service still counts as stopped and start
// can be tried again.
void ContentService::start() {
    auto& impl = *_impl;
    if (impl.server) throw std::runtime_error("content service: already started");
    impl.config.validate();
    // With an error code, is_directory returns false for a path it cannot examine instead of
    // throwing, so that case ends in the same message.
    std::error_code ec;
    if (!std::filesystem::is_directory(impl.config.storage, ec))
        throw std::runtime_error("storage folder " + impl.config.storage.string() +
                                 " does not exist (publish into it first)");
    impl.keys.emplace(impl.config.apiKeys);
    impl.signer.emplace(impl.config.signingKey, impl.config.urlTtlSeconds);
    impl.storage.emplace(impl.config.storage);
    impl.ownerJson = R"({"DisplayName":)";
    appendJsonString(impl.ownerJson, impl.config.ownerDisplayName);
    impl.ownerJson += R"(,"ID":)";
    appendJsonString(impl.ownerJson, impl.config.ownerId);
    impl.ownerJson += '}';
    // appendJsonString adds quotes, but appendEntry pastes the prefix inside a string it has
    // already opened, so the first and last characters are cut off.
    auto urlPrefix = [](const std::string& scheme, const std::string& host) {
        std::string quoted;
        appendJsonString(quoted, scheme + "://" + host + "/");
        return quoted.substr(1, quoted.size() - 2);
    };
    impl.contentUrlPrefix = urlPrefix("https", impl.config.hosts.contentCdn);
    impl.catalogueUrlPrefix = urlPrefix("http", impl.config.hosts.catalogueCdn);
    ignoreSigpipe();

    detail::Routes routes;
    // The callbacks hold a reference to impl, so the server must be gone before impl is; the
    // destructor sees to that by calling stop.
    routes.answer = [&impl](const Request& req, const std::string& path, std::string_view query,
                            Answer& res) { impl.route(req, path, query, res); };
    routes.refuse = [](int status, const std::string& message, Answer& res) {
        sendError(res, status, message);
    };
    routes.log = [&impl](const detail::Exchange& exchange) { impl.logRequest(exchange); };
    detail::ServerLimits limits;
    limits.maxBodyBytes = impl.config.maxBodyBytes;
    limits.headerTimeout = std::chrono::milliseconds(impl.config.headerTimeoutMs);
    // hardware_concurrency may return 0 when the count is unknown, which the lower bound of 2
    // covers.
    int threads = impl.config.threads > 0 ? impl.config.threads
                                          : int(std::max(2u, std::thread::hardware_concurrency()));
    auto server = std::make_unique<detail::HttpServer>(std::move(routes), limits, threads);

    auto bind = [&](const std::string& text, const char* what,
                    std::shared_ptr<boost::asio::ssl::context> tls) {
        // Outside the try because its message already names the setting; errors from listen get
        // the address and the setting added below.
        Address address = parseAddress(text, what);
        try {
            return server->listen(address.host, address.port, std::move(tls));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string("cannot listen on ") + text + " (\"" + what +
                                     "\"): " + e.what());
        }
    };
    int httpPort = 0, httpsPort = 0;
    // An empty address leaves that listener out, and its port stays 0.
    if (!impl.config.http.empty()) httpPort = bind(impl.config.http, "http", nullptr);
    if (!impl.config.https.empty()) httpsPort = bind(impl.config.https, "https", impl.tlsContext());
    // Has to exist before the server starts, since logRequest pushes to it without a check.
    impl.requestLog = std::make_unique<LineWriter>(impl.log, impl.config.requestLogLines);
    server->start();
    impl.server = std::move(server);
    impl.httpPort = httpPort;
    impl.httpsPort = httpsPort;
}

// Does nothing on a service that is not running. The server goes first because its callbacks push
// to the log; the log's destructor then writes what is queued, within its time limit.
void ContentService::stop() {
    if (!_impl->server) return;
    _impl->server->stop();
    _impl->server.reset();
    _impl->requestLog.reset(); // after the last line
    _impl->httpPort = 0;
    _impl->httpsPort = 0;
}

// 0 while the service is stopped, and also when no such address is configured.
int ContentService::httpPort() const {
    return _impl->httpPort;
}
int ContentService::httpsPort() const {
    return _impl->httpsPort;
}

} // namespace service
