// The varnelar-content executable as a maker runs it: sample, publish, dev-cert and serve,
// which ends cleanly on SIGTERM.
#include "service/AppProtocol.h"
#include "service/Pattern.h"
#include "service/ServiceClient.h"
#include "service/TestContentService.h"
#include "tools/ContentCheck.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace service::testing;
namespace fs = std::filesystem;

namespace {

// Runs the executable with standard output and error joined in one pipe. The owner reads lines
// from it, may send a signal and collects the exit code with wait().
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        args.insert(args.begin(), VARNELAR_CONTENT_EXE);
        int fds[2];
        // O_CLOEXEC closes both original descriptors when the program is executed. The copies that
        // dup2 makes at 1 and 2 do not inherit the flag, so the output stays connected.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            // The pointers lead into the strings of `args`, which must stay unchanged until execv.
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            // execv needs the closing null pointer. It returns only on failure, and the child then
            // leaves with 127, as a shell does for a command it cannot find.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent has closed its own write end by now; otherwise reading would never reach the
        // end of the output.
        _out = fds[0];
    }
    // A test that leaves early on an ASSERT must not leave a running process or a zombie. The
    // check matters after wait(), which sets _pid to -1: kill() with -1 addresses every process it
    // may signal.
    ~Child() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        ::close(_out);
    }

    // The next line of output, or nothing at the end of the output (30 s bound a hang).
    std::optional<std::string> line() {
        std::string text;
        for (;;) {
            pollfd p{_out, POLLIN, 0};
            // The 30 s apply to each byte awaited, not to the line. On a time-out the text read so
            // far is dropped.
            if (::poll(&p, 1, 30000) <= 0) return std::nullopt;
            char c;
            // One byte at a time, so nothing behind the newline is consumed and no buffer has to
            // survive between calls. A last line without a newline is still returned, and the next
            // call reports the end.
            if (::read(_out, &c, 1) != 1) return text.empty() ? std::nullopt : std::optional(text);
            if (c == '\n') return text;
            text += c;
        }
    }
    std::string rest() {
        std::string all;
        // Each line gets its newline back, including a last one that had none.
        while (auto l = line())
            all += *l + "\n";
        return all;
    }
    int wait() {
        int status = 0;
        ::waitpid(_pid, &status, 0);
        // Tells the destructor that the process is already collected. Call wait() only once, as
        // waitpid with -1 would wait for any child.
        _pid = -1;
        // A process killed by SIGTERM (15) gives 128 + 15 = 143, so a clean end with 0 can be told
        // from a plain kill.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int sig) { ::kill(_pid, sig); }

private:
    pid_t _pid = -1;
    int _out = -1;
};

int run(std::vector<std::string> args, std::string& output) {
    Child child(std::move(args));
    // The output is drained before waiting. A child blocked on a full pipe would never exit, and
    // wait() would hang.
    output = child.rest();
    return child.wait();
}

} // namespace

TEST(Cli, SamplePublishAndDevCertWriteTheirFolders) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run({"sample", "--out", (dir.path() / "src").string()}, out), 0) << out;
    EXPECT_NE(out.find("wrote 4 markers and 6 bundles"), std::string::npos) << out;
    ASSERT_EQ(run({"publish", "--src", (dir.path() / "src").string(), "--out",
                   (dir.path() / "storage").string()},
                  out),
              0)
        << out;
    EXPECT_TRUE(
        fullMatch(out, "published 4 markers and 6 content files to .* \\(update [0-9a-f]{64}\\)\n"))
        << out;
    EXPECT_TRUE(fs::exists(dir.path() / "storage" / "v1" / "MarkerData.json"));
    ASSERT_EQ(run({"dev-cert", "--out", (dir.path() / "certs").string()}, out), 0) << out;
    EXPECT_TRUE(fs::exists(dir.path() / "certs" / "server.key"));

    // Replaces a valid image in the source; the temporary stream closes here, before publish reads
    // it.
    std::ofstream(dir.path() / "src" / "markers" / "varnelar_tidegrid.jpg", std::ios::trunc)
        << "broken";
    EXPECT_EQ(run({"publish", "--src", (dir.path() / "src").string(), "--out",
                   (dir.path() / "storage").string()},
                  out),
              1);
    EXPECT_NE(out.find("varnelar-content: publish: "), std::string::npos) << out;
    EXPECT_NE(out.find("markers/varnelar_tidegrid.jpg: not a JPEG"), std::string::npos) << out;

    EXPECT_NE(run({"publish", "--src", "x"}, out), 0); // --out is required
    EXPECT_NE(out.find("--out"), std::string::npos) << out;
}

TEST(Cli, PublishFitsBundlesToTheirPage) {
    TempDir dir;
    std::string out;
    const std::string src = (dir.path() / "src").string(), storage = (dir.path() / "st").string();
    ASSERT_EQ(run({"sample", "--out", src}, out), 0) << out;
    for (const char* bad : {"0", "-1", "wide", "varnelar_tidegrid=", "varnelar_tidegrid=x"}) {
        EXPECT_EQ(run({"publish", "--src", src, "--out", storage, "--fit", bad}, out), 2) << bad;
        EXPECT_NE(out.find("--fit"), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(storage));
    ASSERT_EQ(
        run({"publish", "--src", src, "--out", storage, "--fit", "varnelar_tidegrid=1.5"}, out), 0)
        << out;
    EXPECT_NE(out.find("bundles/varnelar_tidegrid: scaled by "), std::string::npos) << out;
    std::ifstream in(dir.path() / "st/content/bundles/varnelar_tidegrid", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NEAR(tools::bundleVerdict(bytes, "varnelar_tidegrid").largestSide(), 1.5, 1e-3);
}

TEST(Cli, ServeAnswersOnBothListenersAndEndsCleanlyOnSigterm) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(run({"sample", "--out", (dir.path() / "src").string()}, out), 0);
    ASSERT_EQ(run({"publish", "--src", (dir.path() / "src").string(), "--out",
                   (dir.path() / "storage").string()},
                  out),
              0);
    ASSERT_EQ(run({"dev-cert", "--out", (dir.path() / "certs").string()}, out), 0);
    const std::string key = "_Cli0123456789abcdefABCDEF012345";
    std::ofstream(dir.path() / "keys.txt") << key << "\n";
    std::ofstream(dir.path() / "signing.key") << "cli-signing-key-0123456789abcdef0123456\n";
    // The file names are relative and the child keeps the test's working directory, so serve has
    // to resolve them from the folder of the config file.
    std::ofstream(dir.path() / "service.json") << R"({
        "http": "127.0.0.1:0", "https": "127.0.0.1:0",
        "cert_file": "certs/server.pem", "key_file": "certs/server.key",
        "api_keys_file": "keys.txt", "signing_key_file": "signing.key", "url_ttl_seconds": 60,
        "hosts": {"content_cdn": "cdn.test", "catalogue_cdn": "catalogue.test"}})";

    // Held as a Child instead of passed to run(), because serve keeps going until it is signalled.
    Child serve({"serve", "--storage", (dir.path() / "storage").string(), "--config",
                 (dir.path() / "service.json").string()});
    std::string http, https;
    std::vector<std::string> m;
    // With port 0 the addresses are known only from the output. The two lines may come in either
    // order, and other lines are skipped.
    while (http.empty() || https.empty()) {
        auto l = serve.line();
        ASSERT_TRUE(l) << "serve ended before listening";
        if (fullMatch(*l, "listening (https?) (127\\.0\\.0\\.1:[0-9]+)", &m))
            (m[0] == "http" ? http : https) = m[1];
    }
    fs::path ca = dir.path() / "certs" / "ca.pem";
    Answer a = postForm("https://" + https + "/vx/api/v1/get-file-signed-url",
                        encodeForm(singlePathForm(key, "convertcsv.json")), ca);
    EXPECT_EQ(a.status, 200) << a.body;
    Answer file = fetch("http://" + http + "/VarnelApps/VarnelAR/v1/MarkerData.json", ca);
    EXPECT_EQ(file.status, 200);

    serve.signal(SIGTERM);
    // Reads to the end of the output, which comes when serve exits, so the log lines checked below
    // are complete.
    std::string rest = serve.rest();
    EXPECT_EQ(serve.wait(), 0) << rest;
    EXPECT_NE(rest.find("POST /vx/api/v1/get-file-signed-url 200"), std::string::npos) << rest;
    EXPECT_NE(rest.find("GET /VarnelApps/VarnelAR/v1/MarkerData.json 200"), std::string::npos)
        << rest;
    EXPECT_NE(rest.find("stopping on SIGTERM"), std::string::npos) << rest;
    EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
    // The API key was sent in the form above, but must not turn up in the log.
    EXPECT_EQ(rest.find(key), std::string::npos) << rest;
}

TEST(Cli, ServeRefusesABadConfigWithoutStarting) {
    TempDir dir;
    std::ofstream(dir.path() / "service.json") << R"({"http": "127.0.0.1:0"})";
    std::string out;
    EXPECT_EQ(run({"serve", "--storage", dir.path().string(), "--config",
                   (dir.path() / "service.json").string()},
                  out),
              1);
    // Only one listener is configured here, so the message has to come from the config check.
    EXPECT_NE(out.find("varnelar-content: config "), std::string::npos) << out;
}
