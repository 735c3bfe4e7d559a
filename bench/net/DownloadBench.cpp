// Download of a large file from a loopback server: WebRequest pumped by a Runtime on the real
// clock (frames run back to back) against the curl command-line tool on the same URL, the body
// held in memory (curl: to /dev/null) and streamed to a file with its MD5 checked, as the sync
// does (curl: to a file). Prints the median of each and their ratios; fails when a body did not
// arrive whole.
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// One payload is served from a thread of this process, and both clients fetch it in turn, so they
// share the same server and disk. main builds the payload and its MD5, warms each client once,
// then makes four timed downloads per repetition and compares the two files with the payload
// outside the timing. The client helpers throw when a download fails; main turns that into exit
// code 1 and still shuts the server down.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's list keeps its order. An even count averages the middle two:
// 1, 2, 4, 9 gives 3. The list must hold at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Run {
    double seconds;
    int frames;
};

Run downloadWithWebRequest(engine::Runtime& runtime, const std::string& url, std::size_t size,
                           const std::string& file = {}, const std::string& md5 = {}) {
    auto start = Clock::now();
    auto request = engine::WebRequest::get(url);
    request->setMaxMemoryBytes(static_cast<std::int64_t>(size) + 1); // the body stays in memory
    if (!file.empty()) {
        request->setDownloadFile(file);
        request->setExpectedBody(static_cast<std::int64_t>(size), md5);
        request->setDeferredSync(true); // as the sync downloads: one sync at the batch's end
    }
    request->send();
    int frames = 0;
    // The request advances while the runtime steps, so frames is the number of steps the download
    // spanned.
    while (!request->isDone()) {
        runtime.step();
        ++frames;
    }
    double elapsed = seconds(start);
    // The byte count is checked beside the error flags, so a short body fails even when no error
    // is reported.
    if (request->isNetworkError() || request->isHttpError() || request->downloadedBytes() != size)
        throw std::runtime_error("WebRequest download failed: " + request->error());
    return {elapsed, frames};
}

// The time includes starting the process and waiting for it to exit. -f makes curl exit non-zero
// on an HTTP error status, which the exit check below relies on.
double downloadWithCurlTool(const std::string& url, const std::string& file = "/dev/null") {
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", file, url};
    std::vector<char*> argv;
    // These pointers refer into the strings of args, which must stay unchanged until the spawn;
    // the list has to end in a null pointer.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the curl tool; is it installed?");
    int status = 0;
    waitpid(pid, &status, 0);
    double elapsed = seconds(start);
    // The exit status means something only after a normal exit, so a curl killed by a signal
    // counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the curl tool failed on " + url);
    return elapsed;
}

std::string md5Hex(const std::string& bytes) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(bytes.data(), bytes.size(), sum, &n, EVP_md5(), nullptr);
    std::string out;
    // Two hex digits and the terminator; %02x keeps a leading zero, so byte 10 becomes 0a and the
    // 16-byte sum always gives 32 characters.
    char buf[3];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", sum[i]);
        out += buf;
    }
    return out;
}

// A file that cannot be opened reads as empty, and so differs from any non-empty payload.
bool sameBytes(const std::string& path, const std::string& expected) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}) == expected;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    int repetitions = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::size_t size = megabytes * 1024 * 1024;

    std::string payload(size, '\0');
    // A varying pattern, starting 0, 3, 7, 11 and repeating every 2,048 bytes, so most misplaced
    // data shows up in the comparison.
    for (std::size_t i = 0; i < size; ++i)
        payload[i] = static_cast<char>((i * 31) >> 3);

    httplib::Server server;
    server.Get("/payload.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            size, "application/octet-stream",
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Called again with a new offset until the body is sent; at most 1 MiB goes out
                // per call, so 50 MB takes at least 50 calls.
                std::size_t slice = std::min<std::size_t>(length, 1 << 20);
                return sink.write(payload.data() + offset, slice);
            });
    });
    // Binding before the thread starts gives the URL its port.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/payload.bin";

    int result = 0;
    try {
        engine::Runtime runtime; // real clock
        // Warm up both paths (page cache, connection set-up, the tool's binary).
        downloadWithWebRequest(runtime, url, size);
        downloadWithCurlTool(url);

        char folder[] = "/tmp/varnelar-bench-net.XXXXXX";
        if (!mkdtemp(folder)) throw std::runtime_error("cannot make a temporary folder");
        const std::string ourFile = std::string(folder) + "/ours",
                          curlFile = std::string(folder) + "/curl";
        const std::string md5 = md5Hex(payload);
        std::vector<double> ours, tool, oursFile, toolFile;
        int frames = 0, fileFrames = 0;
        for (int i = 0; i < repetitions; ++i) {
            Run run = downloadWithWebRequest(runtime, url, size);
            ours.push_back(run.seconds);
            frames = run.frames;
            tool.push_back(downloadWithCurlTool(url));
            run = downloadWithWebRequest(runtime, url, size, ourFile, md5);
            oursFile.push_back(run.seconds);
            fileFrames = run.frames;
            toolFile.push_back(downloadWithCurlTool(url, curlFile));
            // Runs after the clocks stop, so reading the files back costs neither side.
            if (!sameBytes(ourFile, payload) || !sameBytes(curlFile, payload))
                throw std::runtime_error("CHECK FAILED: a downloaded file is not the payload");
        }
        std::filesystem::remove_all(folder);
        double a = median(ours), b = median(tool), c = median(oursFile), d = median(toolFile);
        std::printf("download of %zu MB from 127.0.0.1, %d repetitions, medians:\n", megabytes,
                    repetitions);
        // A ratio above 1 means WebRequest took longer; the frame count is from the last
        // repetition.
        std::printf("  in memory: WebRequest + Runtime %8.1f ms (%d frames), curl tool %8.1f ms, "
                    "ratio %.2f\n",
                    a * 1e3, frames, b * 1e3, a / b);
        std::printf("  to a file, MD5 checked: WebRequest + Runtime %8.1f ms (%d frames), curl "
                    "tool %8.1f ms, ratio %.2f\n",
                    c * 1e3, fileFrames, d * 1e3, c / d);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_net_download: %s\n", e.what());
        result = 1;
    }
    server.stop();
    // stop makes the listening call return; the thread must be joined before its destructor runs,
    // or the program terminates.
    serving.join();
    return result;
}
