// Bodies checked as they arrive: cut short, endless, longer than expected, not the expected
// file; and bodies streamed into place, never leaving a half file or a temporary one.
#include "RawServer.h"
#include "Stepping.h"
#include "TempDir.h"
#include "TestServer.h"

#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

using engine::WebRequest;
using nettest::RawServer;

namespace {

// MD5 of "0123456789".
constexpr const char* DigitsMd5 = "781e5e245d69b566979b86e28d23f2c7";

// Each test gets its own runtime and directory. The checks on files go through names(), which
// lists the whole directory, so a leftover shows up whatever it is called.
struct BodyChecks : ::testing::Test {
    engine::Runtime runtime{std::make_unique<engine::ManualClock>()};
    nettest::TempDir dir;

    // Runs one request from creation to its end by stepping the runtime. The setup callback runs
    // before send(), so limits, target file and expected body are in place when the transfer
    // starts. A request that never finishes is an EXPECT failure, since a gtest ASSERT can't be
    // used in a function that returns a value.
    std::unique_ptr<WebRequest> fetch(const std::string& url,
                                      const std::function<void(WebRequest&)>& setup = {}) {
        auto request = WebRequest::get(url);
        if (setup) setup(*request);
        request->send();
        EXPECT_TRUE(nettest::stepUntilDone(runtime, *request));
        return request;
    }
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
    // A file that doesn't exist reads as an empty string, so comparing with non-empty text also
    // proves that the file is there.
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Sorted because directory_iterator gives entries in no particular order, while callers
    // compare with an exact list.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// An answer with no Content-Length whose connection closes after `body`.
RawServer::Send closeDelimited(const RawServer::Send& send, const std::string& body) {
    // Without a length, the close of the connection is the only end mark, so a body that was cut
    // looks just like a complete one.
    send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n\r\n");
    send(body);
    return send;
}

} // namespace

TEST_F(BodyChecks, ABodyCutShortFailsWhenItsSizeIsKnown) {
    RawServer server([](const RawServer::Send& send) { closeDelimited(send, "01234"); });
    auto unchecked = fetch(server.url());
    EXPECT_FALSE(unchecked->isNetworkError()) << "nothing to check it against";
    EXPECT_EQ(unchecked->text(), "01234");

    // The same five bytes as above, now measured against a size of 10 that only the caller knows.
    auto checked = fetch(server.url(), [](WebRequest& r) { r.setExpectedBody(10); });
    EXPECT_TRUE(checked->isNetworkError());
    EXPECT_EQ(checked->error(), "Body cut short: 5 of 10 bytes");
}

TEST_F(BodyChecks, ALengthDifferentFromContentLengthFails) {
    // Here the header itself promises 10 bytes and 5 arrive, so the request has to fail without
    // any setExpectedBody().
    RawServer server([](const RawServer::Send& send) {
        send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n01234");
    });
    auto request = fetch(server.url());
    EXPECT_TRUE(request->isNetworkError()) << request->error();
}

TEST_F(BodyChecks, EndlessBodiesAreCutAtTheirBound) {
    RawServer server([](const RawServer::Send& send) {
        send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string block(64 * 1024, 'x');
        // Blocks are 65536 bytes, so a bound of 1048576 is passed with the 17th one. The loop also
        // stops at the first send that returns false, which keeps the handler from running through
        // all 4096 blocks.
        for (int i = 0; i < 4096 && send(block); ++i) { // 256 MB at most, for a bounded test
        }
    });
    auto memory = fetch(server.url(), [](WebRequest& r) { r.setMaxMemoryBytes(1 << 20); });
    EXPECT_TRUE(memory->isNetworkError());
    EXPECT_EQ(memory->error(), "Body larger than the limit of 1048576 bytes");
    // What arrived before the failure may still be held, but never more than the bound.
    EXPECT_LE(memory->text().size(), 1u << 20);

    // No limit is set in this request: the expected size alone has to stop the body. 100000 bytes
    // are passed within the second block, which ends at 131072.
    auto sized = fetch(server.url(), [&](WebRequest& r) {
        r.setExpectedBody(100000);
        r.setDownloadFile(file("bundle"));
    });
    EXPECT_TRUE(sized->isNetworkError());
    EXPECT_EQ(sized->error(), "Body longer than the expected 100000 bytes");
    EXPECT_TRUE(names().empty()) << "no file and no temporary file left";

    // No size to go by: the file's own bound keeps the disk from filling.
    auto unsized = fetch(server.url(), [&](WebRequest& r) {
        r.setMaxFileBytes(1 << 20);
        r.setDownloadFile(file("bundle"));
    });
    EXPECT_EQ(unsized->error(), "Body larger than the limit of 1048576 bytes");
    EXPECT_LE(unsized->downloadedBytes(), 1u << 20);
    EXPECT_TRUE(names().empty()) << "no file and no temporary file left";
}

TEST_F(BodyChecks, AnAnnouncedLengthPastTheBoundIsRefusedAtItsFirstBytes) {
    RawServer server([](const RawServer::Send& send) {
        // The announced length doesn't fit in 32 bits, so a length narrowed on the way could slip
        // under the bound.
        send("HTTP/1.1 200 OK\r\nContent-Length: 9000000000\r\nConnection: close\r\n\r\n");
        const std::string block(64 * 1024, 'x');
        // At most 64 blocks of 64 KiB, 4 MiB in all, are really sent. That is far below the 1 GiB
        // bound, so the error expected below can come only from the announced length and not from
        // counting bytes.
        for (int i = 0; i < 64 && send(block); ++i) {
        }
    });
    auto request = fetch(server.url(), [&](WebRequest& r) {
        r.setMaxFileBytes(1 << 30);
        r.setDownloadFile(file("bundle"));
    });
    EXPECT_EQ(request->error(), "Body larger than the limit of 1073741824 bytes");
    EXPECT_EQ(request->downloadedBytes(), 0u) << "not one byte written";
    EXPECT_TRUE(names().empty());
}

// Runs good and bad answers against a target that already exists: a refused body must leave the
// old bytes alone, an accepted one must replace them completely.
TEST_F(BodyChecks, DownloadsLandWholeOrNotAtAll) {
    nettest::TestServer server;
    server.http().set_keep_alive_max_count(1); // no idle connection to wait for at the end
    server.http().Get("/digits", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("0123456789", "application/octet-stream");
    });
    server.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>not here</html>", "text/html");
    });
    server.start();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before any request looks at it.
    std::ofstream(file("bundle")) << "previous";

    // The order of the rows matters. The target is not reset between them, so the rows that fail,
    // and expect "previous" to survive, must come before the two that store. The 404 row also has
    // a body of the wrong size and sum, yet the HTTP status is what gets reported. The last row
    // shows that the case of the MD5 digits doesn't matter.
    const struct {
        const char* path;
        std::int64_t size;
        std::string md5;
        const char* error; // nullptr: stored
    } cases[] = {
        {"/digits", 10, "0000000000000000000000000000dead",
         "Body is not the expected file (MD5 781e5e245d69b566979b86e28d23f2c7, expected "
         "0000000000000000000000000000dead)"},
        {"/digits", 12, "", "Body cut short: 10 of 12 bytes"},
        {"/missing", 10, DigitsMd5, "HTTP error 404"},
        // No size known: the MD5 alone still decides.
        {"/digits", -1, "0000000000000000000000000000dead",
         "Body is not the expected file (MD5 781e5e245d69b566979b86e28d23f2c7, expected "
         "0000000000000000000000000000dead)"},
        {"/digits", -1, DigitsMd5, nullptr},
        {"/digits", 10, "781E5E245D69B566979B86E28D23F2C7", nullptr},
    };
    for (const auto& c : cases) {
        auto request = fetch(server.url(c.path), [&](WebRequest& r) {
            r.setDownloadFile(file("bundle"));
            r.setExpectedBody(c.size, c.md5);
        });
        // A null error means success and has to become an empty string here, because a std::string
        // can't be compared with a null pointer.
        EXPECT_EQ(request->error(), c.error ? c.error : "") << c.path;
        EXPECT_EQ(read("bundle"), c.error ? "previous" : "0123456789") << c.path;
        EXPECT_EQ(names(), std::vector<std::string>{"bundle"}) << "no temporary file left";
        // A body that goes to a file is not kept in memory as well. Only an HTTP error may have
        // text, such as the page sent with the 404.
        EXPECT_TRUE(request->text().empty() || request->isHttpError());
    }
}

TEST_F(BodyChecks, FileUrlsAreCheckedAndStreamedTheSameWay) {
    std::ofstream(file("source")) << "0123456789";
    auto good = fetch("file://" + file("source"), [&](WebRequest& r) {
        r.setDownloadFile(file("copy"));
        r.setExpectedBody(10, DigitsMd5);
    });
    EXPECT_FALSE(good->isNetworkError()) << good->error();
    EXPECT_EQ(read("copy"), "0123456789");
    EXPECT_EQ(good->downloadedBytes(), 10u);

    // No download file this time, so the size check is also covered for a body kept in memory: 10
    // bytes against 4.
    auto wrong = fetch("file://" + file("source"), [&](WebRequest& r) { r.setExpectedBody(4); });
    EXPECT_EQ(wrong->error(), "Body longer than the expected 4 bytes");

    auto nowhere = fetch("file://" + file("source"),
                         [&](WebRequest& r) { r.setDownloadFile(file("no/such/folder/x")); });
    EXPECT_TRUE(nowhere->isNetworkError());
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves the path after it free.
    EXPECT_EQ(nowhere->error().rfind("Cannot write beside '", 0), 0u) << nowhere->error();
}

// A body that trickles in at one byte a second (what a stalled or hostile server sends) ends at
// the low-speed limit or the overall limit, the request's own or the process-wide default.
TEST_F(BodyChecks, ADripEndsAtTheTransferLimits) {
    RawServer server([](const RawServer::Send& send) {
        send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 1000 && send("x"); ++i)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    // The defaults are shared by the whole process, so they are kept here and put back after each
    // row.
    const WebRequest::Limits before = WebRequest::defaultLimits();
    EXPECT_GT(before.overallSeconds, 0);
    EXPECT_GT(before.lowSpeedBytesPerSecond, 1) << "a drip of exactly 1 byte/s must not pass";
    EXPECT_GT(before.lowSpeedSeconds, 0);
    // Each row sets one kind of limit and leaves the other at zero, so the error text shows which
    // of them ended the transfer.
    const struct {
        const char* name;
        WebRequest::Limits limits;
        bool asDefault;
        const char* error;
    } cases[] = {
        {"low speed", {15, 0, 100, 1}, false, "Operation too slow"},
        {"overall", {15, 1, 0, 0}, false, "Operation timed out"},
        {"default", {15, 1, 0, 0}, true, "Operation timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asDefault) WebRequest::setDefaultLimits(c.limits);
        auto request = fetch(server.url(), [&](WebRequest& r) {
            // The default row must not call setLimits(), or the request's own values would hide
            // whether the process-wide ones are applied.
            if (!c.asDefault) r.setLimits(c.limits);
            r.setDownloadFile(file("bundle"));
        });
        // Restored only after fetch() has returned, so the changed defaults hold for the whole
        // life of the transfer, and before the checks, so a failing one can't leak them into later
        // tests.
        WebRequest::setDefaultLimits(before);
        EXPECT_TRUE(request->isNetworkError());
        EXPECT_NE(request->error().find(c.error), std::string::npos) << request->error();
        // At one byte a second and limits of about a second only a few bytes can arrive. Ten
        // leaves room for a slow machine while still proving an early end.
        EXPECT_LT(request->downloadedBytes(), 10u);
        EXPECT_TRUE(names().empty());
    }
}

namespace {
std::string md5Hex(const std::string& bytes) {
    // The buffer fits the largest digest OpenSSL has. MD5 fills 16 bytes of it, and size tells the
    // loop where to stop.
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(bytes.data(), bytes.size(), sum, &size, EVP_md5(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned i = 0; i < size; ++i) {
        // The bytes are unsigned, so each gives exactly two digits, 10 becoming "0a", and buf
        // needs room for those and the terminating zero.
        std::snprintf(buf, sizeof buf, "%02x", sum[i]);
        out += buf;
    }
    return out;
}
} // namespace

// Large files are hashed on a thread of their own as they are written: the same verdicts.
TEST_F(BodyChecks, ALargeFileIsCheckedAgainstItsMd5AsASmallOneIs) {
    // 17 bytes past a whole number of MiB, so the last piece is a partial one and would be missed
    // by a hash that took only full blocks.
    std::string big(5 * 1024 * 1024 + 17, '\0');
    // The bytes vary with their position. With a constant fill, blocks written or hashed in the
    // wrong order would still give the right sum.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    nettest::TestServer server;
    server.http().set_keep_alive_max_count(1);
    // The handler reads big by reference. It is declared before the server and so outlives it.
    server.http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    server.start();
    std::string spoiled = md5Hex(big);
    // Swaps one digit for a different one, so the sum stays well formed but is certain to be
    // wrong.
    spoiled[0] = spoiled[0] == '0' ? '1' : '0';
    const struct {
        std::int64_t size;
        std::string md5;
        bool stored;
    } cases[] = {
        {static_cast<std::int64_t>(big.size()), spoiled, false},
        {-1, spoiled, false},
        {static_cast<std::int64_t>(big.size()), md5Hex(big), true},
        {-1, md5Hex(big), true},
    };
    for (const auto& c : cases) {
        // Clears what an earlier row stored, so an empty directory after a refusal and a full file
        // after a success both belong to this row. Removing a file that isn't there is no error.
        std::filesystem::remove(file("bundle"));
        auto request = fetch(server.url("/big"), [&](WebRequest& r) {
            r.setDownloadFile(file("bundle"));
            r.setExpectedBody(c.size, c.md5);
        });
        EXPECT_EQ(request->isNetworkError(), !c.stored) << c.size << " " << request->error();
        if (!c.stored) {
            EXPECT_NE(request->error().find("Body is not the expected file (MD5 " + md5Hex(big)),
                      std::string::npos)
                << request->error();
        }
        // Compared as a bool, so that a mismatch doesn't print megabytes of binary data.
        EXPECT_EQ(c.stored ? read("bundle") == big : names().empty(), true) << c.size;
    }
}

// A check allowed to trail its transfer decides the same, and until it has, the target keeps its
// old bytes and nothing is reported: whether the request ends before its check, after it, or is
// dropped while the check still reads the file.
TEST_F(BodyChecks, ACheckThatTrailsItsTransferDecidesBeforeAnythingIsMovedOrReported) {
    // The last MiB step of the read-back ends just short of the body's end, so that nearly a
    // MiB is left to hash when the last byte comes.
    std::string big(6 * 1024 * 1024 - 20000, '\0');
    // The body is 6271456 bytes. Five whole MiB steps cover 5242880 of them and leave 1028576,
    // just short of a sixth step.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 11);
    nettest::TestServer server;
    server.http().set_keep_alive_max_count(1);
    server.http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });
    server.start();
    std::string spoiled = md5Hex(big);
    spoiled[5] = spoiled[5] == 'a' ? 'b' : 'a';
    const auto size = static_cast<std::int64_t>(big.size());
    const struct {
        bool trail;
        std::int64_t size;
        std::string md5;
        bool dropAtTransferEnd; // destroyed as soon as its transfer has ended
    } cases[] = {
        {true, size, md5Hex(big), false}, {true, -1, md5Hex(big), false},
        {true, size, spoiled, false},     {true, -1, spoiled, false},
        {false, size, spoiled, false},    {false, size, md5Hex(big), false},
        {true, size, md5Hex(big), true},  {true, size, spoiled, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "trail " << c.trail << ", size " << c.size << ", md5 "
                                        << c.md5 << ", dropped " << c.dropAtTransferEnd);
        // Every row starts again from the old content, so here the rows don't depend on their
        // order.
        std::ofstream(file("bundle"), std::ios::trunc) << "previous";
        const bool right = c.md5 == md5Hex(big);
        // Doesn't use fetch(), because the test has to look at the request between steps and, in
        // some rows, destroy it before it is done.
        auto request = WebRequest::get(server.url("/big"));
        request->setDownloadFile(file("bundle"));
        request->setExpectedBody(c.size, c.md5);
        request->setDeferredSync(true);
        request->setCheckMayTrail(c.trail);
        int raised = 0;
        request->completed.add([&](WebRequest&) { ++raised; });
        request->send();
        bool endedFirst = false;
        ASSERT_TRUE(nettest::stepUntil(runtime, [&] {
            // Tested before isDone(), so that a row that drops its request leaves the loop at the
            // first step where the transfer is over, even with the check still running.
            if (request->transferEnded() && c.dropAtTransferEnd) return true;
            if (!request->isDone()) {
                EXPECT_EQ(read("bundle"), "previous") << "nothing moved before the verdict";
                EXPECT_EQ(raised, 0);
                // Remembers whether the transfer was ever seen finished while the request was
                // still open, the state that only a trailing check may produce.
                endedFirst |= request->transferEnded();
            }
            return request->isDone();
        }));
        // Works one way only. A trailing check may also finish before anyone sees the gap, so
        // those rows don't demand that endedFirst is set.
        EXPECT_FALSE(!c.trail && endedFirst) << "only a trailing check ends after its transfer";
        if (c.dropAtTransferEnd) {
            // Must be read before reset(). Whether the check has already finished at this point is
            // a matter of timing, so both outcomes are allowed for.
            const bool doneFirst = request->isDone();
            request.reset();
            // The new bytes are expected only if the request was done and the sum was right.
            // Dropped before its verdict, even a correct body must leave "previous" in place.
            EXPECT_EQ(read("bundle"), doneFirst && right ? big : "previous");
            EXPECT_EQ(names(), std::vector<std::string>{"bundle"}) << "no temporary file left";
            continue;
        }
        // Zero until the verdict, as checked in the loop, and exactly one after it, for refused
        // bodies as well as stored ones.
        EXPECT_EQ(raised, 1);
        EXPECT_TRUE(request->transferEnded());
        EXPECT_EQ(request->isNetworkError(), !right) << request->error();
        if (!right) {
            EXPECT_NE(request->error().find("Body is not the expected file (MD5 " + md5Hex(big)),
                      std::string::npos)
                << request->error();
        }
        EXPECT_EQ(read("bundle") == big, right);
        EXPECT_EQ(names(), std::vector<std::string>{"bundle"}) << "no temporary file left";
    }
}
