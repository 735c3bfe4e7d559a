/*
 * Drives WebRequest against real HTTP and HTTPS servers on the loopback address and checks what a
 * caller sees: body, status, errors, progress, events and frame timing. Handlers run on server
 * threads, while the test thread sends a request and then steps a Runtime until it is done. A gate
 * shared by both sides lets a test hold an answer half sent, so in-between states do not depend on
 * timing. Each fixture creates its Runtime after its servers have started and drops it before they
 * are destroyed. The CA file is the exception to per-test state: it is static in WebRequest and
 * has to be put back.
 */
#include "engine/net/WebRequest.h"

#include "Gate.h"
#include "Stepping.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "TestServer.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/net/FormData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using engine::WebRequest;
using nettest::stepUntil;

constexpr std::size_t bigSize = 4 * 1024 * 1024;
// With the gate closed at most this much can arrive, a quarter of the whole, so a waiting test
// sees bytes but never a finished body.
constexpr std::size_t bigFirstPart = 1024 * 1024;

// The i / 251 term keeps the 256-byte blocks from being equal: i * 7 alone repeats every 256
// bytes, but here byte 0 is 0 and byte 256 is (1792 + 1) & 0xFF = 1. A block that is lost, doubled
// or swapped therefore shows up in a comparison.
std::string bigBody() {
    std::string body(bigSize, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return body;
}

// Includes the zero byte and everything above 127, so a body cut at a terminator or changed as
// text would not compare equal.
std::string allByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

// Sends `body` in two parts; the second waits for the gate.
bool sendInTwoParts(const std::string& body, nettest::Gate& gate, httplib::DataSink& sink) {
    // `body` must hold at least bigFirstPart bytes, or the size of the second write would wrap
    // around. A failed write means the client is gone, and the gate is then not waited for.
    if (!sink.write(body.data(), bigFirstPart)) return false;
    gate.wait();
    return sink.write(body.data() + bigFirstPart, body.size() - bigFirstPart);
}

// Serves the routes over plain HTTP. Tests that use a gated route open the gate themselves, and
// the destructor opens it for those that end early.
class WebRequestTest : public ::testing::Test {
protected:
    WebRequestTest() {
        auto& http = server.http();
        // An idle kept-alive connection occupies a server thread for one second at most.
        http.set_keep_alive_timeout(1);
        http.Get("/text",
                 [](const auto&, auto& res) { res.set_content("hello, world", "text/plain"); });
        http.Get("/bytes", [](const auto&, auto& res) {
            res.set_content(allByteValues(), "application/octet-stream");
        });
        http.Get("/agent", [](const httplib::Request& req, auto& res) {
            res.set_content(req.get_header_value("User-Agent"), "text/plain");
        });
        http.Get(R"(/status/(\d+))", [](const httplib::Request& req, auto& res) {
            res.status = std::stoi(req.matches[1]);
            // A 204 answer has no body by definition, so none is set.
            if (res.status != 204)
                res.set_content("status " + std::string(req.matches[1]), "text/plain");
        });
        http.Get("/redirect", [](const auto&, auto& res) { res.set_redirect("/text"); });
        // Redirects to itself without end, so only a limit in the client can finish the request.
        http.Get("/loop", [](const auto&, auto& res) { res.set_redirect("/loop"); });
        http.Get("/big", [this](const auto&, auto& res) {
            // Giving the size up front sends a Content-Length, which is what makes a progress
            // fraction possible. The first call writes all of the body, so a call at another
            // offset is refused.
            res.set_content_provider(
                bigSize, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return offset == 0 && sendInTwoParts(big, gate, sink);
                });
        });
        http.Get("/big-unsized", [this](const auto&, auto& res) {
            // Chunked encoding carries no total length. The first call writes the whole body and
            // done() then ends it; without done() the server would go on asking for more.
            res.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0 && !sendInTwoParts(big, gate, sink)) return false;
                    sink.done();
                    return true;
                });
        });
        http.Get("/hold", [this](const auto&, auto& res) {
            gate.wait();
            res.set_content("late", "text/plain");
        });
        http.Post("/echo", [](const httplib::Request& req, auto& res) {
            // Content type and body go back as one text, so that a single comparison covers both.
            res.set_content(req.get_header_value("Content-Type") + "\n" + req.body, "text/plain");
        });
        http.Get("/count", [this](const auto&, auto& res) {
            ++counted;
            res.set_content("counted", "text/plain");
        });
        server.start();
        // The clock is stepped by hand, so frame counts do not follow wall time.
        runtime.emplace(std::make_unique<engine::ManualClock>());
    }
    ~WebRequestTest() override {
        gate.open();     // held handlers finish
        runtime.reset(); // closes pooled connections before the server stops
    }

    bool stepUntilDone(const WebRequest& request) {
        return nettest::stepUntilDone(*runtime, request);
    }

    // Uses EXPECT, not ASSERT, because a function that returns a value cannot contain a fatal
    // assertion. After a timeout the unfinished request is still returned and the caller's own
    // checks fail as well.
    std::unique_ptr<WebRequest> fetch(const std::string& path) {
        auto request = WebRequest::get(server.url(path));
        request->send();
        EXPECT_TRUE(stepUntilDone(*request)) << path;
        return request;
    }

    // Handlers read `big`, `counted` and `gate` from server threads. Those members are declared
    // before the server and so are destroyed after it.
    const std::string big = bigBody();
    // Atomic because a server thread increments it while the test thread polls it.
    std::atomic<int> counted = 0;
    nettest::Gate gate;
    nettest::TestServer server;
    // Optional so that it can be created after the server has started, and so that a test can end
    // one runtime and begin another.
    std::optional<engine::Runtime> runtime;
};

TEST_F(WebRequestTest, GetsTheBodyAsTextAndBytes) {
    auto text = fetch("/text");
    EXPECT_FALSE(text->isNetworkError());
    EXPECT_FALSE(text->isHttpError());
    EXPECT_EQ(text->responseCode(), 200);
    EXPECT_EQ(text->error(), "");
    EXPECT_EQ(text->text(), "hello, world");
    EXPECT_EQ(text->downloadedBytes(), 12u);

    auto bytes = fetch("/bytes");
    std::string expected = allByteValues();
    // Fatal, since the comparison below reads as many bytes from `expected` as the request holds.
    ASSERT_EQ(bytes->data().size(), 256u);
    EXPECT_TRUE(std::equal(bytes->data().begin(), bytes->data().end(),
                           reinterpret_cast<const std::uint8_t*>(expected.data())));
}

TEST_F(WebRequestTest, IsDoneOnlyInAFrameAfterSend) {
    auto request = WebRequest::get(server.url("/text"));
    EXPECT_FALSE(request->isDone());
    EXPECT_EQ(request->downloadProgress(), 0);
    request->send();
    // Even a very quick answer is not reported from send(); the request turns done while frames
    // are stepped.
    EXPECT_FALSE(request->isDone());
    ASSERT_TRUE(stepUntilDone(*request));
    EXPECT_EQ(request->downloadProgress(), 1);
}

TEST_F(WebRequestTest, SendsTheUserAgent) {
    EXPECT_EQ(fetch("/agent")->text(), "VarnelAR");
}

TEST_F(WebRequestTest, StatusOf400AndAboveIsAnHttpErrorWithItsBody) {
    const struct {
        int status;
        bool httpError;
    } cases[] = {{200, false}, {204, false}, {400, true}, {404, true}, {500, true}};
    // An HTTP error still counts as a completed exchange: the status and the body stay readable,
    // isNetworkError() is false, and error() is filled only from 400 upwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto request = fetch("/status/" + std::to_string(c.status));
        EXPECT_EQ(request->responseCode(), c.status);
        EXPECT_EQ(request->isHttpError(), c.httpError);
        EXPECT_FALSE(request->isNetworkError()) << request->error();
        EXPECT_EQ(request->error().empty(), !c.httpError);
        EXPECT_EQ(request->text(), c.status == 204 ? "" : "status " + std::to_string(c.status));
    }
}

TEST_F(WebRequestTest, FollowsRedirectsUpToALimit) {
    auto redirected = fetch("/redirect");
    // The code is that of the last answer, not of the redirect that led to it.
    EXPECT_EQ(redirected->responseCode(), 200);
    EXPECT_EQ(redirected->text(), "hello, world");

    auto loop = fetch("/loop");
    // Running into the limit is reported as a network error, not as an HTTP error with a redirect
    // status.
    EXPECT_TRUE(loop->isNetworkError());
    EXPECT_FALSE(loop->error().empty());
}

TEST_F(WebRequestTest, ConnectionRefusedIsANetworkError) {
    auto request =
        WebRequest::get("http://127.0.0.1:" + std::to_string(nettest::closedPort()) + "/");
    request->send();
    ASSERT_TRUE(stepUntilDone(*request));
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_FALSE(request->isHttpError());
    // No answer ever came, so there is no status to report and the code stays 0.
    EXPECT_EQ(request->responseCode(), 0);
    EXPECT_FALSE(request->error().empty());
    EXPECT_EQ(request->text(), "");
}

TEST_F(WebRequestTest, RefusesSchemesOtherThanHttpAndFile) {
    for (const char* url : {"ftp://127.0.0.1/x", "gopher://127.0.0.1/", "not a url"}) {
        SCOPED_TRACE(url);
        auto request = WebRequest::get(url);
        // A refused URL takes the same path as any other failure: send() returns, and the request
        // becomes done while stepping.
        request->send();
        ASSERT_TRUE(stepUntilDone(*request));
        EXPECT_TRUE(request->isNetworkError());
    }
}

TEST_F(WebRequestTest, ProgressRisesToOneWhenTheLengthIsKnown) {
    auto request = WebRequest::get(server.url("/big"));
    std::vector<float> seen;
    request->send();
    // stepUntil calls its condition before the first step, so the first sample is taken before any
    // byte can be seen. It is also called more than once per frame, which repeats values;
    // is_sorted accepts equal neighbours.
    ASSERT_TRUE(stepUntil(*runtime, [&] {
        seen.push_back(request->downloadProgress());
        return request->downloadedBytes() > 0;
    }));
    // Stable however fast the machine is: the server cannot send the rest until the gate opens.
    float halfway = request->downloadProgress();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 1);
    EXPECT_FALSE(request->isDone());

    gate.open();
    // The sample is taken before isDone() is returned, so the call that ends the loop also records
    // the final 1.
    ASSERT_TRUE(stepUntil(*runtime, [&] {
        seen.push_back(request->downloadProgress());
        return request->isDone();
    }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 1);
    EXPECT_EQ(request->downloadedBytes(), bigSize);
    // A plain bool keeps two 4 MiB strings out of the failure message that EXPECT_EQ would print.
    EXPECT_TRUE(request->text() == big);
}

TEST_F(WebRequestTest, ProgressStaysZeroUntilDoneWhenTheLengthIsUnknown) {
    auto request = WebRequest::get(server.url("/big-unsized"));
    request->send();
    ASSERT_TRUE(stepUntil(*runtime, [&] { return request->downloadedBytes() > 0; }));
    // Bytes have arrived, but with no total there is nothing to divide by, so progress stays 0 and
    // jumps to 1 at the end.
    EXPECT_EQ(request->downloadProgress(), 0);
    gate.open();
    ASSERT_TRUE(stepUntilDone(*request));
    EXPECT_EQ(request->downloadProgress(), 1);
    EXPECT_TRUE(request->text() == big);
}

TEST_F(WebRequestTest, PostsTheFormBodyByteForByte) {
    engine::FormData form;
    form.addField("key", "_a1B2");
    form.addField("app", "VarnelAR");
    // Brackets, quotes, slash, comma, & and = inside a value must all be escaped, or the value
    // would split into further fields. A space becomes +, not %20.
    form.addField("filepath", "[\"MarqenMarkers/sea turtle.jpg\", \"reef&kelp=1.jpg\"]");
    // Pins the characters on which encoders differ: ~ stays as it is, while * ' ( ) are escaped.
    form.addField("note", "it's (a) {b} <c> ~*");
    // Characters outside ASCII are escaped per UTF-8 byte: ö is C3 B6 and gives %C3%B6.
    form.addField("name", "Größe 海");
    const std::string expected =
        "key=_a1B2&app=VarnelAR"
        "&filepath=%5B%22MarqenMarkers%2Fsea+turtle.jpg%22%2C+%22reef%26kelp%3D1.jpg%22%5D"
        "&note=it%27s+%28a%29+%7Bb%7D+%3Cc%3E+~%2A"
        "&name=Gr%C3%B6%C3%9Fe+%E6%B5%B7";
    EXPECT_EQ(form.body(), expected);

    auto request = WebRequest::post(server.url("/echo"), form);
    EXPECT_EQ(request->method(), "POST");
    request->send();
    ASSERT_TRUE(stepUntilDone(*request));
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), "application/x-www-form-urlencoded\n" + expected);
}

TEST_F(WebRequestTest, RaisesCompletedOnceInAFrame) {
    struct Case {
        const char* path;
        bool networkError;
    };
    const auto mainThread = std::this_thread::get_id();
    for (Case c : {Case{"/text", false}, Case{"/status/404", false}}) {
        SCOPED_TRACE(c.path);
        auto request = WebRequest::get(server.url(c.path));
        int raised = 0;
        // Stays -1 if the event is never raised, which no frame number read below would match.
        int frame = -1;
        request->completed.add([&](WebRequest& done) {
            ++raised;
            EXPECT_EQ(&done, request.get());
            EXPECT_TRUE(done.isDone());
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            frame = engine::Time::frameNumber();
        });
        request->send();
        ASSERT_TRUE(stepUntilDone(*request));
        // No frame has passed since stepUntilDone returned, so equality means the event came in
        // the very frame in which the request turned done.
        EXPECT_EQ(frame, engine::Time::frameNumber());
        // Further frames must not raise the event again.
        runtime->step(3);
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(request->isNetworkError(), c.networkError);
    }
}

TEST_F(WebRequestTest, AbortEndsARunningRequest) {
    auto request = WebRequest::get(server.url("/hold"));
    int raised = 0;
    request->completed.add([&](WebRequest&) { ++raised; });
    request->send();
    runtime->step(2);
    ASSERT_FALSE(request->isDone());
    // abort() takes effect inside the call: the request is done and the event has been raised
    // before another frame is stepped.
    request->abort();
    EXPECT_TRUE(request->isDone());
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_EQ(request->error(), "Request aborted");
    EXPECT_EQ(raised, 1);
    // Lets the held handler send its answer to a request that has already ended. Neither that
    // answer nor a second abort() may raise the event again.
    gate.open();
    runtime->step(3);
    request->abort();
    EXPECT_EQ(raised, 1);
}

TEST_F(WebRequestTest, DestroyingARunningRequestLeavesTheOthersWorking) {
    auto held = WebRequest::get(server.url("/hold"));
    auto partial = WebRequest::get(server.url("/big"));
    int raised = 0;
    held->completed.add([&](WebRequest&) { ++raised; });
    partial->completed.add([&](WebRequest&) { ++raised; });
    held->send();
    partial->send();
    // Makes sure one request is destroyed in the middle of its body, while the other has had no
    // answer at all.
    ASSERT_TRUE(stepUntil(*runtime, [&] { return partial->downloadedBytes() > 0; }));
    held.reset();
    partial.reset();
    gate.open();
    runtime->step(5);
    // Destroying a request is silent, unlike abort(), which raises the event.
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(fetch("/text")->text(), "hello, world");
}

TEST_F(WebRequestTest, ARequestOutlivingItsRuntimeEndsAborted) {
    auto request = WebRequest::get(server.url("/hold"));
    request->send();
    runtime->step();
    // Ending the runtime completes the request without a further frame, so code that holds on to
    // it is not left waiting.
    runtime.reset();
    EXPECT_TRUE(request->isDone());
    EXPECT_TRUE(request->isNetworkError());

    // A new runtime gets a transfer loop of its own.
    runtime.emplace(std::make_unique<engine::ManualClock>());
    gate.open();
    EXPECT_EQ(fetch("/text")->text(), "hello, world");
    // The request belongs to the runtime that is gone; destroying it while another one is running
    // must work too.
    request.reset();
}

class Fetcher : public engine::BehaviourComponent<Fetcher> {
public:
    std::string url;
    std::vector<std::string> steps;

    // The request is a local of the coroutine and lives in its frame across the co_await, so it
    // remains valid while the transfer runs.
    engine::Routine fetch() {
        auto request = WebRequest::get(url);
        request->send();
        steps.push_back("sent");
        co_await *request;
        steps.push_back("done " + request->text());
    }
};

TEST_F(WebRequestTest, ARoutineContinuesAfterTheRequestIsDone) {
    auto& fetcher = engine::SceneObject::create("fetcher").add<Fetcher>();
    fetcher.url = server.url("/text");
    fetcher.startRoutine(fetcher.fetch());
    // startRoutine runs the body up to its first suspension, so "sent" is there before any frame.
    EXPECT_EQ(fetcher.steps, std::vector<std::string>{"sent"});
    ASSERT_TRUE(stepUntil(*runtime, [&] { return fetcher.steps.size() == 2; }));
    EXPECT_EQ(fetcher.steps, (std::vector<std::string>{"sent", "done hello, world"}));
}

// Requests one at a time, as a download slot runs them: one routine sends and awaits, another
// reads the busy flag once a frame and hands over the next.
class Chain : public engine::BehaviourComponent<Chain> {
public:
    std::string url;
    bool busy = false;
    std::vector<int> sent, completed, resumed; // frame numbers, one per request

    engine::Routine fetch() {
        auto request = WebRequest::get(url);
        // The handler takes a pointer to the vector, so it needs the component to outlive the
        // request, but not the routine's locals.
        request->completed.add(
            [done = &completed](WebRequest&) { done->push_back(engine::Time::frameNumber()); });
        sent.push_back(engine::Time::frameNumber());
        request->send();
        co_await *request;
        resumed.push_back(engine::Time::frameNumber());
        // Cleared last: from here on run() may start the next request.
        busy = false;
    }
    engine::Routine run(int requests) {
        for (int i = 0; i < requests; ++i) {
            while (busy)
                co_await engine::wait::nextFrame();
            // Set before startRoutine, because fetch() begins running inside that call and is the
            // one to clear the flag.
            busy = true;
            startRoutine(fetch());
        }
    }
};

TEST_F(WebRequestTest, ARequestFinishedAtThePollResumesItsRoutineInThatFrame) {
    auto& chain = engine::SceneObject::create("chain").add<Chain>();
    chain.url = server.url("/text");
    constexpr int requests = 6;
    chain.startRoutine(chain.run(requests));
    ASSERT_TRUE(stepUntil(*runtime, [&] { return chain.resumed.size() == requests; }));
    // Fatal, since the loop indexes `completed` by request number.
    ASSERT_EQ(chain.completed.size(), std::size_t{requests});
    for (int i = 0; i < requests; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chain.resumed[i], chain.completed[i]);
        if (i + 1 < requests) {
            // No idle frame between requests: completion, the resumed routine, the cleared flag
            // and the next send all fall into one frame.
            EXPECT_EQ(chain.sent[i + 1], chain.completed[i]) << "the next one";
        }
    }
}

TEST_F(WebRequestTest, SendStartsTheTransferWithoutWaitingForAFrame) {
    // The first opens the connection; the second goes out on it from send() alone.
    EXPECT_EQ(fetch("/count")->text(), "counted");
    auto request = WebRequest::get(server.url("/count"));
    request->send();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sleeps without stepping, since a stepped frame could move the transfer along and hide a
    // send() that only queues. The five seconds merely bound a failing run.
    while (counted < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(counted, 2);
    // The server has counted the request, yet the result is not published before a frame is
    // stepped.
    EXPECT_FALSE(request->isDone()) << "done only at a poll";
    ASSERT_TRUE(stepUntilDone(*request));
    EXPECT_EQ(request->text(), "counted");
}

// Runs an HTTPS server and a plain one side by side, so that a redirect can try to cross from one
// to the other.
class HttpsRequestTest : public ::testing::Test {
protected:
    HttpsRequestTest() : server(certificates.serverCertificate(), certificates.serverKey()) {
        certificates.writeAuthority(caFile);
        server.http().Get("/text",
                          [](const auto&, auto& res) { res.set_content("secure", "text/plain"); });
        plain.http().Get("/text",
                         [](const auto&, auto& res) { res.set_content("in clear", "text/plain"); });
        plain.start();
        server.http().Get("/to-http", [this](const auto&, auto& res) {
            res.set_redirect(plain.url("/text?signature=secret"));
        });
        server.http().Get("/to-https", [](const auto&, auto& res) { res.set_redirect("/text"); });
        server.start();
        runtime.emplace(std::make_unique<engine::ManualClock>());
    }
    ~HttpsRequestTest() override {
        runtime.reset();
        // Static state outlives the fixture, so a test's CA file would otherwise carry over to the
        // next test, after its folder has been removed.
        WebRequest::setCaFile("");
    }

    // Takes a whole URL, unlike the fixture above, so that a test can choose the host name.
    std::unique_ptr<WebRequest> fetch(const std::string& url) {
        auto request = WebRequest::get(url);
        request->send();
        EXPECT_TRUE(nettest::stepUntilDone(*runtime, *request)) << url;
        return request;
    }

    // Order matters here: caFile is built from folder, server takes its key and certificate from
    // certificates, and a handler of server calls plain.
    nettest::TempDir folder;
    const std::filesystem::path caFile = folder.path() / "authority.pem";
    nettest::TestCertificates certificates;
    nettest::TestServer plain;
    nettest::TestServer server;
    std::optional<engine::Runtime> runtime;
};

TEST_F(HttpsRequestTest, ARedirectNeverLeavesHttps) {
    WebRequest::setCaFile(caFile.string());
    auto down = fetch(server.url("/to-http"));
    EXPECT_TRUE(down->isNetworkError());
    // The plain server would have answered "in clear"; an empty text shows that nothing from it
    // reached the caller.
    EXPECT_EQ(down->text(), "");
    // A relative target keeps the scheme and host, so this redirect is followed.
    auto same = fetch(server.url("/to-https"));
    EXPECT_FALSE(same->isNetworkError()) << same->error();
    EXPECT_EQ(same->text(), "secure");
}

TEST_F(HttpsRequestTest, TrustsOnlyTheConfiguredAuthority) {
    const struct {
        const char* name;
        std::string caFile;
        bool trusted;
    } cases[] = {
        {"system bundle", "", false},
        {"missing CA file", (folder.path() / "missing.pem").string(), false},
        {"configured CA", caFile.string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes effect for the next request; the runtime is not restarted between cases.
        WebRequest::setCaFile(c.caFile);
        EXPECT_EQ(WebRequest::caFile(), c.caFile);
        auto request = fetch(server.url("/text"));
        EXPECT_EQ(request->isNetworkError(), !c.trusted) << request->error();
        if (!c.trusted) {
            // Both refusals must name the certificate, so that some unrelated connection failure
            // does not pass for one.
            EXPECT_NE(request->error().find("certificate"), std::string::npos);
        }
        EXPECT_EQ(request->text(), c.trusted ? "secure" : "");
        // The handshake fails before any HTTP is exchanged, hence code 0.
        EXPECT_EQ(request->responseCode(), c.trusted ? 200 : 0);
    }
}

TEST_F(HttpsRequestTest, ChecksTheHostNameAgainstTheCertificate) {
    // The authority is accepted here, so the host name is the only thing left to object to.
    WebRequest::setCaFile(caFile.string());
    // The certificate names 127.0.0.1 only.
    auto request = fetch("https://localhost:" + std::to_string(server.port()) + "/text");
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_NE(request->error().find("subject name"), std::string::npos) << request->error();
    EXPECT_EQ(request->text(), "");
}

} // namespace
