// The start-up sync of 1,000 content files of 4 KB with the frame loop paced at 60 frames a
// second, as on a device, against the curl command-line tool fetching the same files over one
// connection (one process given every URL). Both talk HTTPS to the content service, which runs
// in this process on 127.0.0.1, and both write the files to disk. Prints the ratio and the
// frames each file took; fails when a file did not arrive whole.
#include "app/sync/GetDlAssets.h"
#include "app/sync/NotifyScript.h"
#include "bench/BenchRatio.h"
#include "cli/Headless.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Preferences.h"
#include "scenes/Scenes.h"
#include "service/ContentService.h"
#include "tools/DevCert.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace varnelar;
namespace fs = std::filesystem;

namespace {

constexpr int Files = 1000;
constexpr std::size_t FileBytes = 4096;
constexpr double FramesPerSecond = 60;
// The service's accepted keys and the app's deployment both take this constant; they have to agree
// for the sync to be let in.
const std::string ApiKey = "_0123456789abcdefABCDEF0123456789";

// A file that cannot be opened reads as an empty string, so a missing download differs from its
// 4,096-byte source and fails the comparison.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Published sample content, its catalogue replaced by 1,000 small files, served over HTTPS.
struct Content {
    fs::path dir = [] {
        // mkdtemp rewrites the X characters in place, so the pattern must be a writable string.
        // The members below derive from this folder and must stay declared after it.
        std::string pattern = (fs::temp_directory_path() / "varnelar-paced-sync.XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()));
    }();
    fs::path storage = dir / "storage";
    tools::DevCertFiles certs;
    std::vector<std::string> names;
    std::unique_ptr<service::ContentService> svc;
    Deployment deployment;

    Content() {
        tools::writeSampleContent(dir / "source");
        tools::publish(dir / "source", storage);
        certs = tools::writeDevCert(dir / "certs");
        // The fixed seed gives the same file contents on every run, and random bytes hardly
        // compress, so about 4 KB per file really has to travel.
        std::mt19937 random(7);
        std::string catalogue = R"({"data":[{"items":[)";
        for (int i = 0; i < Files; ++i) {
            names.push_back("paced_" + std::to_string(i));
            std::string bytes(FileBytes, '\0');
            for (char& c : bytes)
                c = static_cast<char>(random());
            std::ofstream(storage / "content/bundles" / names.back(), std::ios::binary) << bytes;
            // A comma goes before every entry but the first: paced_0 is written bare, paced_1 with
            // a comma in front, which keeps the list valid JSON.
            catalogue += (i ? "," : "") + std::string(R"({"assets_name":")") + names.back() + "\"}";
        }
        std::ofstream(storage / "convertcsv.json") << catalogue << R"(],"update":"paced"}]})";

        service::ServiceConfig c;
        c.storage = storage;
        // Port 0 lets the system pick a free port, so the real numbers can be asked for only after
        // start().
        c.http = "127.0.0.1:0";
        c.https = "127.0.0.1:0";
        c.certFile = certs.cert;
        c.keyFile = certs.key;
        c.apiKeys = {ApiKey};
        c.signingKey = "0123456789abcdef0123456789abcdef";
        c.hosts.contentCdn = "cdn.varnelar.test";
        c.hosts.catalogueCdn = "catalogue.varnelar.test";
        svc = std::make_unique<service::ContentService>(c);
        // An empty log callback keeps per-request logging out of the measured time.
        svc->setRequestLog([](std::string_view) {});
        svc->start();

        const std::string https = "127.0.0.1:" + std::to_string(svc->httpsPort());
        // The hosts are given by position. The last two must be the same names as the CDN hosts
        // set in the service configuration above.
        deployment.hosts = {"127.0.0.1:" + std::to_string(svc->httpPort()),
                            "",
                            https,
                            https,
                            "cdn.varnelar.test",
                            "catalogue.varnelar.test"};
        deployment.apiGetFile = ConfigSettingAPI::APIGETFILE::GET_MULT_DEV;
        deployment.apiKey = ApiKey;
        deployment.versionText = "v.1..1.1.I";
        // The server's certificate was made a moment ago, so the client has to be told which
        // authority file to accept.
        engine::WebRequest::setCaFile(certs.ca.string());
    }
    ~Content() {
        // The service stops before its storage is deleted, and the CA setting is cleared because
        // the file it names goes with the folder.
        svc.reset();
        engine::WebRequest::setCaFile("");
        fs::remove_all(dir);
    }

    std::string url(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(svc->httpsPort()) +
               "/VarnelApps/VarnelAR/content/bundles/" + name;
    }
    // Every listed file is in `folder`, byte for byte.
    bool arrivedIn(const fs::path& folder) const {
        // The comparison runs over the expected names, so additional files in the folder are not
        // noticed; the first difference ends it.
        for (auto& name : names)
            if (readFile(folder / name) != readFile(storage / "content/bundles" / name))
                return false;
        return true;
    }
};

Content& content() {
    // Built on the first call and then shared, so the app and curl fetch the same files from the
    // same running service.
    static Content c;
    return c;
}

// pacedSync leaves its result here for the benchmark counter and for the line main prints. It
// keeps its old value when fewer than two files were saved.
double framesPerFile = 0;

// One start of the app into a fresh data folder, frames paced to the wall clock; true when it
// reached "LoginScene".
bool pacedSync(const fs::path& folder) {
    engine::ApplicationOverride platform;
    platform.platform(engine::Platform::Other)
        .applicationDataFolder((folder / "app").string())
        .persistentDataFolder((folder / "data").string());
    // Preferences are reopened after the folders have been redirected, so that they work in this
    // run's fresh data folder.
    engine::Preferences::reopen();
    bool reached = false;
    {
        // The runtime lives in an inner scope so that it is gone before the preferences are
        // closed.
        engine::Runtime rt;
        scenes::registerAll(rt.scenes(), content().deployment);
        rt.scenes().loadSceneNow(0);
        std::vector<int> finished; // frame of each saved file
        // Scene 0 has to be loaded first, because the static pointer is used here without a test.
        GetDlAssets::isDlAssets->DlRunning.add([&](const engine::WebRequest&, const std::string&) {
            finished.push_back(engine::Time::frameNumber());
        });
        bool pressed = false, sawDisabled = false;
        const auto frame = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1 / FramesPerSecond));
        auto next = std::chrono::steady_clock::now();
        const auto deadline = next + std::chrono::minutes(5);
        while (next < deadline) {
            rt.step();
            if (rt.scenes().activeScene().name() == scenes::LoginName) {
                reached = true;
                break;
            }
            // A notice on screen ends the run with reached still false, so the caller's check
            // fails at once instead of waiting for the deadline.
            if (NotifyScript::notify && NotifyScript::notify->isShown()) break;
            auto* caution = headless::button(scenes::CautionButton);
            if (!pressed && caution) {
                // The caution button must be seen disabled and then enabled before anything is
                // pressed. One that is enabled from the start does not trigger the press, and
                // pressed keeps it to a single time.
                sawDisabled |= !caution->interactable();
                if (sawDisabled && caution->interactable()) {
                    varnelar::press(*headless::button(scenes::StartButton));
                    pressed = true;
                }
            }
            // The schedule advances by a fixed 16.7 ms, not from the current time. After a 20 ms
            // frame the next sleep is about 3 ms shorter, so the average rate holds. The deadline
            // is tested against this schedule too: about 18,000 frames.
            next += frame;
            std::this_thread::sleep_until(next);
        }
        // N files have N - 1 gaps between them: saves in frames 10, 11 and 13 give (13 - 10) / 2 =
        // 1.5 frames per file. With a single file there is no gap to divide by.
        if (finished.size() > 1)
            framesPerFile = static_cast<double>(finished.back() - finished.front()) /
                            static_cast<double>(finished.size() - 1);
    }
    engine::Preferences::close();
    return reached;
}

void BM_SyncPacedAt60(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        const fs::path folder = content().dir / ("sync-" + std::to_string(run++));
        bench::check(pacedSync(folder), "the paced sync reached the login scene");
        // Comparing and deleting the files is left out of the time.
        state.PauseTiming();
        bench::check(content().arrivedIn(folder / "app/StreamingAssets/Resources"),
                     "every file of the paced sync arrived whole");
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["frames_per_file"] = framesPerFile;
}
// Real time is needed because the loop mostly sleeps between frames, which CPU time would not
// show.
BENCHMARK(BM_SyncPacedAt60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlOneConnection(benchmark::State& state) {
    const fs::path folder = content().dir / "curl";
    fs::create_directories(folder);
    const fs::path list = content().dir / "curl.conf";
    {
        // The inner scope closes the stream, so the whole list is on disk before curl reads it.
        // Each url line is paired with the output line after it.
        std::ofstream out(list);
        for (auto& name : content().names)
            out << "url = \"" << content().url(name) << "\"\noutput = \""
                << (folder / name).string() << "\"\n";
    }
    // With -f an HTTP error page is not saved as if it were the file. curl's exit code reflects
    // the last transfer, so the byte comparison below is what covers each file.
    const std::string command =
        "curl -s -f --cacert '" + content().certs.ca.string() + "' -K '" + list.string() + "'";
    for (auto _ : state) {
        bench::check(std::system(command.c_str()) == 0, "curl fetched every file");
        state.PauseTiming();
        bench::check(content().arrivedIn(folder), "every file curl fetched arrived whole");
        // The folder is emptied after each iteration, so a file left from an earlier one cannot
        // pass for a fresh download.
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CurlOneConnection)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    engine::Log::setEcho(false);
    return bench::runAll(argc, argv, [](const bench::RatioReporter& r) {
        bench::printRatio(r, "sync paced at 60 fps / curl, 1,000 files of 4 KB", "BM_SyncPacedAt60",
                          "BM_CurlOneConnection");
        // The bound in brackets is 1,000 files / 60 frames a second = 16.7 s.
        std::printf("frames per file: %.2f (one a frame at most: %.1f s for %d files)\n",
                    framesPerFile, Files / FramesPerSecond, Files);
    });
}
