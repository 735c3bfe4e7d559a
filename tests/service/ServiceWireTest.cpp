// The service as a hostile client meets it: bytes written on a raw socket to 127.0.0.1.
#include "service/AppProtocol.h"
#include "service/RawConnection.h"
#include "service/ServiceClient.h"
#include "service/TestContentService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using namespace service::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Binary mode keeps every byte as stored, so a body can be compared with the file exactly. A file
// that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Linux lists one directory per thread of the process here. The count covers the test's own
// threads too, so callers compare two counts instead of using one alone.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Both ends of a thousand connections live in this process.
void raiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privileges. The new limit
    // stays for whatever runs later in this process.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Carries no "Connection: close", so on HTTP/1.1 the connection stays open after the answer. It is
// complete in itself and can be appended directly to another request.
const std::string kCatalogueGet =
    "GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// `framing` is a run of whole header lines, each with its own CRLF; only the blank line that ends
// the header is added here. No length is worked out from `body`, so a case can declare one that
// does not fit it.
std::string formPost(const std::string& framing, const std::string& body) {
    return "POST /api/v1/getFileSignedUrl HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n" +
           framing + "\r\n" + body;
}

class ServiceWire : public ::testing::Test {
protected:
    // One service is shared by all ServiceWire tests, which only read from it. The log sink that
    // discards its lines is set before start().
    static void SetUpTestSuite() {
        env = new TestContentService();
        env->service().setRequestLog([](std::string_view) {});
        env->service().start();
    }
    static void TearDownTestSuite() {
        delete env;
        env = nullptr;
    }
    static int port() { return env->service().httpPort(); }
    static TestContentService* env;
};

TestContentService* ServiceWire::env = nullptr;

} // namespace

// Each case puts one badly framed request in front of a valid GET on the same connection. A single
// 400 followed by a close shows that nothing after the framing error was taken for a request. The
// valid requests at the end show that the refusals do not come from refusing everything.
TEST_F(ServiceWire, FramingErrorsAre400AndCloseSoNoByteRunsAsASecondRequest) {
    struct Case {
        const char* what;
        std::string request;
    } cases[] = {
        {"conflicting lengths", formPost("Content-Length: 3\r\nContent-Length: 4\r\n", "abcd")},
        {"non-numeric length", formPost("Content-Length: 3x\r\n", "abc")},
        {"signed length", formPost("Content-Length: +3\r\n", "abc")},
        {"length list that disagrees", formPost("Content-Length: 3, 4\r\n", "abcd")},
        {"length, then chunked",
         formPost("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n")},
        {"chunked, then length",
         formPost("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n")},
        {"coding other than chunked", formPost("Transfer-Encoding: gzip\r\n", "")},
        {"chunked twice", formPost("Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n")},
        {"chunked not last", formPost("Transfer-Encoding: chunked, gzip\r\n", "0\r\n\r\n")},
        {"bad chunk size", formPost("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n")},
        {"chunk longer than its size",
         formPost("Transfer-Encoding: chunked\r\n", "3\r\nabcdef\r\n0\r\n\r\n")},
        {"space before the colon", formPost("Content-Length : 3\r\n", "abc")},
        {"a coding before chunked", formPost("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n")},
        {"two Hosts", formPost("Host: elsewhere.test\r\nContent-Length: 0\r\n", "")},
        {"no Host", "GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\n\r\n"},
        // A folded line reads as one header here and as two to a front that does not fold.
        {"folded header", formPost("X-Note: a\r\n Content-Length: 5\r\nContent-Length: 0\r\n", "")},
        {"folded with a tab", formPost("X-Note: a\r\n\tb\r\nContent-Length: 0\r\n", "")},
    };
    for (auto& c : cases) {
        // A new connection for each case, since the service is expected to close the one before.
        RawConnection conn(port());
        // The catalogue request behind it is what a smuggler would run.
        ASSERT_TRUE(conn.send(c.request + kCatalogueGet)) << c.what;
        bool closed = false;
        auto responses = splitResponses(conn.receiveAll(5s, &closed));
        // A second response here would mean that the leftover body or the GET behind it had been
        // run.
        ASSERT_EQ(responses.size(), 1u) << c.what;
        EXPECT_EQ(responses[0].status, 400) << c.what;
        EXPECT_TRUE(closed) << c.what;
        // With exceptions turned off, a body that is not JSON gives a discarded value. is_object()
        // is false for it and ends the condition before the lookups, which would throw.
        json j = json::parse(responses[0].body, nullptr, false);
        EXPECT_TRUE(j.is_object() && j["code"] == 400 && j["success"] == false) << c.what;
    }
    // A well-framed request still gets its answer, also chunked, with the next one behind it.
    std::string form = encodeForm(singlePathForm(env->apiKey(), "convertcsv.json"));
    char size[16];
    // A chunk size is written in hexadecimal without a prefix: a form of 200 bytes is announced as
    // "c8".
    std::snprintf(size, sizeof size, "%zx", form.size());
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(formPost("Transfer-Encoding: chunked\r\n",
                                   std::string(size) + "\r\n" + form + "\r\n0\r\n\r\n") +
                          kCatalogueGet));
    // Neither request asks for a close, so this waits out the 3 s unless the service closes
    // earlier; receiveAll would wait for a close that need not come.
    auto responses = splitResponses(conn.receiveFor(3s));
    // Two answers show that the chunked body ended exactly at its zero chunk, with the GET's first
    // byte right after it.
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].status, 200) << responses[0].body;
    EXPECT_EQ(responses[1].status, 200);
    EXPECT_EQ(responses[1].body, readFile(env->storage() / "convertcsv.json"));
    // HTTP/1.0 needs no Host.
    RawConnection old(port());
    ASSERT_TRUE(old.send("GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.0\r\n\r\n"));
    responses = splitResponses(old.receiveAll(3s));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 200);
}

// Three limits, three ways to cross them: a header that is too long, a declared length that is too
// large, and a chunked body that declares no total and so can only be counted as it arrives.
TEST_F(ServiceWire, LimitsAreRefusedAsSoonAsTheyAreCrossed) {
    {
        // A header over the limit: 431 at once, not after a time-out.
        RawConnection conn(port());
        ASSERT_TRUE(conn.send("GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\nHost: a\r\n"
                              "X-Big: " +
                              std::string(20000, 'a') + "\r\n\r\n"));
        bool closed = false;
        auto responses = splitResponses(conn.receiveAll(3s, &closed));
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].status, 431);
        EXPECT_TRUE(closed);
    }
    {
        // A declared length over the limit: refused before any body byte is sent.
        RawConnection conn(port());
        // Announces about 381 MiB and sends none of it, so the 413 can only come from reading the
        // header. A service that waited for the body would run into the 3 s guard.
        ASSERT_TRUE(conn.send(formPost("Content-Length: 400000000\r\n", "")));
        bool closed = false;
        auto responses = splitResponses(conn.receiveAll(3s, &closed));
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].status, 413);
        EXPECT_TRUE(closed);
    }
    // A chunked upload with no end: the answer comes while it is still being sent, long before
    // 64 MB went out (loopback buffers hold a few MB at most).
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(formPost("Transfer-Encoding: chunked\r\n", "")));
    // 0x10000 is 65536 bytes of data; with the size line (7 bytes) and the closing CRLF (2) each
    // chunk puts 65545 bytes on the wire.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'k') + "\r\n";
    std::size_t sent = 0;
    std::string got;
    // Ends when a whole response header has come in, or after 1024 chunks, the first count to
    // reach 64 MiB. The zero chunk is never sent, so the upload itself gives no reason to answer.
    while (sent < 64u << 20 && got.find("\r\n\r\n") == std::string::npos) {
        // A failed send means the peer has closed or reset; the answer may still be waiting to be
        // read, so the loop is left without failing the test.
        if (!conn.send(chunk)) break;
        sent += chunk.size();
        got += conn.receiveFor(1ms);
    }
    // With no header yet, the answer gets 2 s to arrive; with one, 100 ms is for the rest of its
    // body.
    got += conn.receiveFor(got.find("\r\n\r\n") == std::string::npos ? 2s : 100ms);
    auto responses = splitResponses(got);
    ASSERT_EQ(responses.size(), 1u) << "sent " << sent << " bytes";
    EXPECT_EQ(responses[0].status, 413);
    // Half of the loop's own cap, so a run that merely used up the 64 MiB cannot pass.
    EXPECT_LT(sent, 32u << 20);
}

TEST_F(ServiceWire, PipelinedRequestsAreAllAnsweredInOrder) {
    std::string form = encodeForm(singlePathForm(env->apiKey(), "convertcsv.json"));
    // The POST's Content-Length is what tells the service where the HEAD begins. Only the last
    // request asks for a close, which lets receiveAll end before its guard.
    std::string pipeline =
        kCatalogueGet + formPost("Content-Length: " + std::to_string(form.size()) + "\r\n", form) +
        "HEAD /VarnelApps/VarnelAR/v1/MarkerData.json HTTP/1.1\r\nHost: a\r\n\r\n"
        "GET /VarnelApps/VarnelAR/v1/MarkerData.json HTTP/1.1\r\nHost: a\r\n"
        "Connection: close\r\n\r\n";
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(pipeline)); // one write: all four in one segment
    bool closed = false;
    // The third flag marks the HEAD answer: it has a Content-Length but no body. Without the flag
    // the splitter would take bytes of the fourth response as that body.
    auto responses = splitResponses(conn.receiveAll(5s, &closed), {false, false, true, false});
    ASSERT_EQ(responses.size(), 4u);
    EXPECT_TRUE(closed);
    std::string catalogue = readFile(env->storage() / "convertcsv.json");
    std::string markers = readFile(env->storage() / "v1/MarkerData.json");
    EXPECT_EQ(responses[0].status, 200);
    EXPECT_EQ(responses[0].body, catalogue);
    EXPECT_EQ(responses[1].status, 200);
    EXPECT_EQ(json::parse(responses[1].body)["data"][0]["metadata"]["Key"],
              "VarnelApps/VarnelAR/convertcsv.json");
    EXPECT_EQ(responses[2].status, 200);
    // HEAD has to announce the length that the GET behind it then delivers.
    EXPECT_EQ(responses[2].header("Content-Length"), std::to_string(markers.size()));
    EXPECT_TRUE(responses[2].body.empty());
    EXPECT_EQ(responses[3].status, 200);
    EXPECT_EQ(responses[3].body, markers);
}

TEST(ServiceWireDeadline, ASlowHeaderIsCutByOneDeadlineForTheWholeHeader) {
    // `tune` is a plain function pointer, so this lambda cannot capture anything.
    TestContentService env([](service::ServiceConfig& c) { c.headerTimeoutMs = 1000; });
    env.service().setRequestLog([](std::string_view) {});
    env.service().start();

    // A byte every 100 ms would pass any per-byte time-out; the whole header gets one second.
    RawConnection slow(env.service().httpPort());
    ASSERT_TRUE(slow.send("GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\nX-Slow: "));
    auto begun = std::chrono::steady_clock::now();
    bool closed = false;
    // closedWithin also serves as the 100 ms pause between bytes, and it drops whatever the
    // service sends before closing. Sixty rounds make about 6 s.
    for (int i = 0; i < 60 && !closed; ++i)
        closed = !slow.send("a") || slow.closedWithin(100ms);
    EXPECT_TRUE(closed) << "still open after 6 s of dribbling";
    // The deadline is 1 s; the 4 s leave room for a busy machine and still lie below the 6 s of
    // dribbling.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s);

    // A header that arrives in time, in pieces, is answered.
    RawConnection prompt(env.service().httpPort());
    ASSERT_TRUE(prompt.send("GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\n"));
    ASSERT_TRUE(prompt.send("Host: a\r\n\r\n"));
    auto responses = splitResponses(prompt.receiveFor(2s));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 200);
}

TEST(ServiceWireLoad, TwoThreadsServeDownloadsWhileAThousandSlowClientsWait) {
    // A thousand clients and their accepted ends need over 2000 descriptors, more than the common
    // soft limit of 1024.
    raiseDescriptorLimit();
    TestContentService env([](service::ServiceConfig& c) { c.threads = 2; });
    env.service().setRequestLog([](std::string_view) {});
    // Taken after the service is built but before it starts, so the difference below counts only
    // threads that appear from start() on.
    std::size_t before = threadCount();
    env.service().start();

    // Half of them stall a request header, half a TLS handshake.
    std::vector<RawConnection> slow;
    slow.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        bool tls = i % 2 == 1;
        slow.emplace_back(tls ? env.service().httpsPort() : env.service().httpPort());
        // Three bytes are less than the five-byte header of a TLS record, so the handshake cannot
        // go on. The explicit length goes with them.
        ASSERT_TRUE(slow.back().send(tls ? std::string("\x16\x03\x01", 3) : "GET /VarnelApps/"));
    }

    const std::string relative = "content/bundles/varnelar_tidegrid";
    std::string bytes = readFile(env.storage() / relative);
    // Both listeners must still deliver a whole file with 500 clients stalled on each. If a
    // waiting client held a thread, two of them would use up both.
    Answer https = fetch(env.serverPath() + relative, env.caFile());
    EXPECT_EQ(https.status, 200);
    EXPECT_TRUE(https.body == bytes);
    Answer http =
        fetch("http://" + env.httpHost() + "/VarnelApps/VarnelAR/" + relative, env.caFile());
    EXPECT_EQ(http.status, 200);
    EXPECT_TRUE(http.body == bytes);
    EXPECT_LE(threadCount() - before, 3u); // the two I/O threads and the request log's
    // The slow clients must still be connected: the downloads may not have been served by dropping
    // them.
    for (auto& conn : slow)
        EXPECT_FALSE(conn.closedWithin(0ms));
}

TEST(ServiceWireStop, StopEndsPromptlyWithSlowClientsAndADownloadInFlight) {
    TestContentService env;
    env.service().setRequestLog([](std::string_view) {});
    // Far larger than the socket buffers, so that an unread download stays in flight.
    const std::size_t bigSize = 16u << 20;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the service starts.
    std::ofstream(env.storage() / "content/bundles/big", std::ios::binary)
        << std::string(bigSize, 'b');
    env.service().start();
    int port = env.service().httpPort();

    std::vector<RawConnection> slow;
    for (int i = 0; i < 20; ++i) {
        slow.emplace_back(port);
        ASSERT_TRUE(slow.back().send("GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\nX: "));
    }
    std::atomic<bool> done{false};
    // Keeps the 20 unfinished headers active during stop(), for about 20 s at most. Until the join
    // this thread alone uses the connections in `slow`; the main thread touches only `download`.
    std::thread dribbler([&] {
        for (int i = 0; i < 200 && !done; ++i) {
            for (auto& conn : slow)
                conn.send("a");
            std::this_thread::sleep_for(100ms);
        }
    });
    RawConnection download(port, 64 * 1024);
    ASSERT_TRUE(
        download.send("GET /VarnelApps/VarnelAR/content/bundles/big HTTP/1.1\r\nHost: a\r\n\r\n"));
    // Waits for the first bytes of the answer, so that the download is known to be under way when
    // stop() is called.
    std::string head = download.receiveSome(2s);
    ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u);

    auto begun = std::chrono::steady_clock::now();
    env.service().stop();
    auto took = std::chrono::steady_clock::now() - begun;
    done = true;
    // The join comes before the checks on `slow` below, which would otherwise read connections
    // that this thread still writes to.
    dribbler.join();
    EXPECT_LT(took, 5s);
    bool closed = false;
    std::string rest = download.receiveAll(10s, &closed);
    EXPECT_TRUE(closed);
    // `head` includes the response header, and even so the total stays below the size of the body
    // alone.
    EXPECT_LT(head.size() + rest.size(), bigSize); // cut, not finished
    for (auto& conn : slow)
        EXPECT_TRUE(conn.closedWithin(1s));
}

namespace {

// A request-log sink that blocks until opened, like a standard output nobody reads.
struct StalledSink {
    // Guards `open`, `inside` and `lines`. The logging side and the test both use them, so the
    // test locks it as well before it reads `lines`.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int inside = 0;
    std::vector<std::string> lines;

    // Waiting gives up the mutex, so release() can get in while a call is blocked. The line is
    // copied because a view need not outlive the call.
    void operator()(std::string_view line) {
        std::unique_lock lock(mutex);
        ++inside;
        changed.wait(lock, [&] { return open; });
        lines.emplace_back(line);
        --inside;
        changed.notify_all();
    }
    // Returns only when no call is left inside. The sink stays open afterwards until a test sets
    // `open` back to false.
    void release() {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        changed.wait(lock, [&] { return inside == 0; });
    }
};

std::string pipelinedGets(int n) {
    std::string requests;
    for (int i = 0; i < n; ++i)
        requests += "GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\nHost: a\r\n\r\n";
    return requests;
}

} // namespace

TEST(ServiceWireLog, ASinkThatStallsNeitherHoldsUpServingNorStopping) {
    TestContentService env([](service::ServiceConfig& c) { c.requestLogLines = 16; });
    StalledSink sink;
    env.service().setRequestLog([&](std::string_view line) { sink(line); });
    env.service().start();

    // Far more answers than the log can hold while its sink is stuck.
    const int requests = 200;
    RawConnection conn(env.service().httpPort());
    ASSERT_TRUE(conn.send(pipelinedGets(requests) +
                          "GET /VarnelApps/VarnelAR/convertcsv.json HTTP/1.1\r\nHost: a\r\n"
                          "Connection: close\r\n\r\n"));
    bool closed = false;
    // All 201 answers have to arrive while the sink is still closed, since release() is first
    // called below.
    auto responses = splitResponses(conn.receiveAll(10s, &closed));
    EXPECT_TRUE(closed);
    ASSERT_EQ(responses.size(), std::size_t(requests + 1));
    for (auto& r : responses)
        EXPECT_EQ(r.status, 200);

    // Opened before stop(), so that the lines held back can still be written, along with the count
    // of those dropped.
    sink.release();
    env.service().stop();
    {
        // What was kept, the one notice, and the count of the rest.
        std::lock_guard lock(sink.mutex);
        std::size_t kept = 0, notices = 0;
        std::string total;
        for (auto& line : sink.lines) {
            if (line.rfind("GET /VarnelApps/VarnelAR/convertcsv.json 200 ", 0) == 0) ++kept;
            if (line.find("cannot keep up") != std::string::npos) ++notices;
            if (line.find("dropped in all") != std::string::npos) total = line;
        }
        EXPECT_GE(kept, 1u);
        EXPECT_LE(kept, 32u); // the queue, and the batch the sink was stuck in
        EXPECT_EQ(notices, 1u);
        ASSERT_FALSE(total.empty()) << "no count of the dropped lines";
        // Kept and dropped lines must add up to the 201 answers: with 17 kept, the notice has to
        // say "184 lines".
        EXPECT_NE(total.find(std::to_string(requests + 1 - int(kept)) + " lines"),
                  std::string::npos)
            << total;
        // Closes the sink again for the second run; the service is stopped at this point.
        sink.open = false;
    }

    // Stopping does not wait long for a sink that stays stuck.
    env.service().start();
    // The port is asked for again, since an ephemeral port may differ after a restart.
    RawConnection again(env.service().httpPort());
    ASSERT_TRUE(again.send(pipelinedGets(3)));
    EXPECT_EQ(splitResponses(again.receiveFor(1s)).size(), 3u);
    auto begun = std::chrono::steady_clock::now();
    env.service().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    // `sink` is declared after `env` and so is destroyed first; a call still blocked inside it
    // must be let out before that.
    sink.release();
}

TEST(ServiceWireLog, ACutDownloadIsLoggedWithTheBytesThatWentOut) {
    TestContentService env;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    env.service().setRequestLog([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
        changed.notify_all();
    });
    const std::size_t bigSize = 32u << 20;
    std::ofstream(env.storage() / "content/bundles/big", std::ios::binary)
        << std::string(bigSize, 'b');
    env.service().start();

    for (bool tls : {false, true}) {
        // TLS is spoken by the client library; the raw socket covers the plain listener.
        if (tls) {
            httplib::SSLClient client("127.0.0.1", env.service().httpsPort());
            client.set_ca_cert_path(env.caFile().string());
            std::size_t got = 0;
            // Returning false makes the client give up the transfer, here once 1 MiB or more has
            // arrived.
            client.Get("/VarnelApps/VarnelAR/content/bundles/big", [&](const char*, std::size_t n) {
                got += n;
                return got < (1u << 20); // hang up after a megabyte
            });
        } else {
            RawConnection download(env.service().httpPort(), 64 * 1024);
            ASSERT_TRUE(download.send(
                "GET /VarnelApps/VarnelAR/content/bundles/big HTTP/1.1\r\nHost: a\r\n\r\n"));
            ASSERT_EQ(download.receiveSome(2s).rfind("HTTP/1.1 200", 0), 0u);
        } // closed here, long before the end
        std::unique_lock lock(mutex);
        // The line is written when the service notices the hang-up, which may be before or after
        // this wait begins; the predicate covers both.
        ASSERT_TRUE(changed.wait_for(lock, 40s, [&] { return !lines.empty(); })) << tls;
        std::istringstream fields(lines.back());
        std::string method, path;
        int status = 0;
        std::uint64_t bytes = 0;
        // Relies on the log line starting with method, path, status and byte count, separated by
        // spaces. A missing count leaves `bytes` at 0, which fails the check below.
        fields >> method >> path >> status >> bytes;
        EXPECT_EQ(path, "/VarnelApps/VarnelAR/content/bundles/big") << lines.back();
        EXPECT_EQ(status, 200);
        EXPECT_GT(bytes, 0u) << lines.back();
        EXPECT_LT(bytes, bigSize) << lines.back();
        // Without this the TLS round would find the plain round's line and not wait for its own.
        lines.clear();
    }
}
