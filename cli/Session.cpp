/*
 * Turns a config file, or the lack of one, into a deployment that is applied to the whole process,
 * and maps the shared command-line options onto the camera feed's settings. prepare takes its path
 * from findConfig and either loads that file or lets builtIn start a content service on loopback
 * and describe it as a deployment. Both ways then go through the same steps: platform overrides, a
 * write test of the data folders, and the network, gallery and permission settings. The returned
 * Session owns the built-in service, so a caller keeps it for as long as the app runs. The add
 * functions only bind variables; applyFeed reads them after parsing.
 */
#include "cli/Session.h"

#include "app/ar/ArFeed.h"
#include "app/capture/CaptureServices.h"
#include "cli/Checks.h"
#include "cli/Motion.h"
#include "engine/core/Log.h"
#include "engine/media/Permissions.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/Application.h"
#include "service/ContentService.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <unistd.h>

#ifndef VARNELAR_VERSION
#define VARNELAR_VERSION "0.0.0"
#endif

namespace session {
namespace {

namespace fs = std::filesystem;

// An unset variable gives an empty string, because a std::string cannot be built from the null
// getenv returns. Callers therefore treat unset and empty alike.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Draws each character on its own, so characters may repeat. The distribution includes both ends,
// hence size() - 1; the alphabet must not be empty, since 0 - 1 would wrap round to a huge index.
std::string randomText(std::size_t length, std::string_view alphabet) {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += alphabet[pick(device)];
    return out;
}

// Whether a file can be made in the folder (made first, with its parents); the reason when not.
std::optional<std::string> unwritable(const std::string& folder) {
    std::error_code error;
    // The error_code overload reports a failure instead of throwing, and a folder that already
    // exists is not an error.
    fs::create_directories(folder, error);
    if (error) return error.message();
    // mkstemp replaces the six X's in place, so it needs a writable buffer, and afterwards the
    // string holds the real file name that is removed below.
    std::string probe = folder + "/.write-probe-XXXXXX";
    int fd = mkstemp(probe.data());
    if (fd < 0) return std::string(std::strerror(errno));
    close(fd);
    // The result of the removal is ignored: making the file has already answered the question.
    fs::remove(probe, error);
    return std::nullopt;
}

// The sample's content service on 127.0.0.1 (ports picked by the system) with a key made for
// this run, and the deployment that points the app at it exactly as at a remote service.
std::optional<Session> builtIn() {
    const fs::path folder = sampleContentFolder();
    const fs::path storage = folder / "storage", certs = folder / "certs";
    Session s;
    s.deployment.appVersion = VARNELAR_VERSION;
    s.deployment.versionParluneApi = 1;
    s.deployment.versionGetFileApi = 2;
    // Missing sample content is not a failure: the session goes back with its version fields set
    // and no service, and prepare carries on with it.
    if (!fs::is_directory(storage) || !fs::exists(certs / "server.pem")) {
        std::cerr << "no config, and no built-in sample content in " << folder.string()
                  << "; see README to point at your service\n";
        s.deployment.versionText = varnelar::versionTagOf(s.deployment);
        return s;
    }
    service::ServiceConfig c;
    c.storage = storage;
    c.http = "127.0.0.1:0";
    c.https = "127.0.0.1:0";
    c.certFile = certs / "server.pem";
    c.keyFile = certs / "server.key";
    // One key serves both sides: the service accepts it and the deployment below sends it. It is
    // an underscore and 32 random characters, new for each run.
    const std::string key = "_" + randomText(32, "abcdefghijklmnopqrstuvwxyz0123456789");
    c.apiKeys = {key};
    c.signingKey = randomText(64, "0123456789abcdef");
    c.hosts = {.contentCdn = "cdn.varnelar.test", .catalogueCdn = "catalogue.varnelar.test"};
    c.threads = 2;
    s.builtInService = std::make_unique<service::ContentService>(c);
    s.builtInService->setRequestLog([](std::string_view line) { engine::Log::debug(line); });
    try {
        s.builtInService->start();
    } catch (const std::exception& e) {
        std::cerr << "the built-in content service cannot start: " << e.what() << "\n";
        return std::nullopt;
    }
    // The ports can be read only after start(), because port 0 leaves the choice to the system
    // when the socket is bound.
    const std::string api = "127.0.0.1:" + std::to_string(s.builtInService->httpPort());
    const std::string files = "127.0.0.1:" + std::to_string(s.builtInService->httpsPort());
    auto& d = s.deployment;
    d.stage = varnelar::Staging::I;
    d.apiGetFile = varnelar::ConfigSettingAPI::APIGETFILE::GET_MULT_DEV;
    // Only dev_api points at the plain HTTP port; the other local hosts use the HTTPS one, which
    // is why the deployment also needs the sample's CA file. The two CDN names are copied from the
    // service's own settings so that both sides agree on them.
    d.hosts = {.dev_api = api,
               .prod_api = files,
               .dev_storage = files,
               .prod_storage = files,
               .content_cdn = c.hosts.contentCdn,
               .catalogue_cdn = c.hosts.catalogueCdn};
    d.apiKey = key;
    d.caFile = (certs / "ca.pem").string();
    // Made last, because the tag is derived from the deployment and the stage and API fields have
    // to be in place.
    d.versionText = varnelar::versionTagOf(d);
    std::cout << "no config: using the built-in sample content; see README to point at your "
                 "service"
              << std::endl;
    return s;
}

} // namespace

// These are defaulted here and not in the header, where ContentService is only declared:
// destroying a unique_ptr needs the complete type.
Session::Session() = default;
Session::~Session() = default; // the service stops with it
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

std::string userConfigPath() {
    std::string base = env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one. With HOME=/home/me the result is
    // /home/me/.config/varnelar/config.json; without HOME it starts from the working directory.
    if (base.empty() || base.front() != '/') {
        const std::string home = env("HOME");
        base = (home.empty() ? std::string(".") : home) + "/.config";
    }
    return base + "/varnelar/config.json";
}

std::string findConfig(const std::string& given) {
    // A path named by the option or the variable is returned without looking whether it exists, so
    // a mistyped one ends in a load error and does not fall back to the sample content. Only the
    // user's own path is tested.
    if (!given.empty()) return given;
    if (std::string fromEnv = env("VARNELAR_CONFIG"); !fromEnv.empty()) return fromEnv;
    std::string user = userConfigPath();
    return fs::exists(user) ? user : std::string();
}

std::string sampleContentFolder() {
    return engine::Application::executableFolder() + "/sample-content";
}

std::optional<Session> prepare(const std::string& configPath) {
    std::optional<Session> s;
    if (std::string path = findConfig(configPath); !path.empty()) {
        auto loaded = varnelar::loadDeployment(path);
        if (!loaded) {
            std::cerr << loaded.error() << "\n";
            return std::nullopt;
        }
        s.emplace();
        s->deployment = loaded.value();
    } else {
        s = builtIn();
        if (!s) return std::nullopt;
    }
    // A reference into the session that is returned below, so what is applied here and what the
    // caller receives are the same deployment.
    const varnelar::Deployment& d = s->deployment;
    varnelar::applyPlatformOverrides(d);
    // Refused here, with the folder named, rather than as a failed download much later.
    using engine::Application;
    // Asked for after the overrides, so that the folders tested are the ones the config names.
    std::vector<std::string> folders{Application::persistentDataFolder()};
    if (Application::platform() == engine::Platform::Other ||
        Application::platform() == engine::Platform::MacOS)
        folders.push_back(Application::applicationDataFolder());
    for (const auto& folder : folders)
        if (auto why = unwritable(folder)) {
            std::cerr << "the data folder " << folder << " cannot be written (" << *why
                      << "); set XDG_DATA_HOME, or persistent_data and app_data in the config\n";
            return std::nullopt;
        }
    // From here on a value the config leaves out is skipped, which keeps the setting already in
    // force.
    if (!d.caFile.empty()) engine::WebRequest::setCaFile(d.caFile);
    if (d.transferLimits) engine::WebRequest::setDefaultLimits(*d.transferLimits);
    if (!d.galleryFolder.empty()) varnelar::captureGallery().setFolder(d.galleryFolder);
    // The policy is set only when the text is both present and understood; the test for empty text
    // keeps an absent entry from counting as a choice.
    if (auto policy = engine::Permissions::parsePolicy(d.permissions);
        !d.permissions.empty() && policy)
        engine::Permissions::setPolicy(*policy);
    return s;
}

void addFeedOptions(CLI::App* sub, FeedOptions& o) {
    sub->add_option("--camera", o.camera,
                    "AR camera feed: frames:PATTERN, video:FILE, v4l2:DEVICE or synthetic[:SEED]");
    sub->add_option("--intrinsics", o.intrinsics, "AR camera intrinsics fx,fy,cx,cy (pixels)");
    // The range is checked only for a value that was given, so the field's 0 can still mean that
    // the option was absent.
    sub->add_option("--synthetic-frames", o.syntheticFrames,
                    "frames the synthetic camera path lasts (one a frame; default 360)")
        ->check(cli::atLeast(1, 1'000'000));
    sub->add_option("--synthetic-pages", o.syntheticPages,
                    "the synced markers printed on the synthetic table (default: all)")
        ->delimiter(',');
}

// The defaults shown in the help are read from `o` during this call, so a command must fill in its
// scene, size and frames before calling.
void addAppOptions(CLI::App* sub, AppOptions& o, const std::string& framesHelp, long minFrames) {
    sub->add_option("--config", o.config,
                    "deployment config (JSON); default $VARNELAR_CONFIG, then " +
                        std::string("$XDG_CONFIG_HOME/varnelar/config.json, then the built-in "
                                    "sample content"));
    sub->add_option("--scene", o.scene, "scene to start in")->capture_default_str();
    sub->add_option("--size", o.size, "screen size WxH")->capture_default_str();
    sub->add_option("--frames", o.frames, framesHelp)
        ->capture_default_str()
        ->check(cli::atLeast(static_cast<double>(minFrames), 100'000'000));
    inspect_option::add(sub, o.inspect);
    addFeedOptions(sub, o.feed);
    motion::add(sub, o.motion);
}

// The settings are written one by one as the options are read, so after a false return some of
// them may already have changed; the caller has to stop there.
bool applyFeed(const FeedOptions& o, bool window) {
    auto& feed = varnelar::arFeedSettings();
    if (!o.camera.empty()) {
        if (!varnelar::validFeedSource(o.camera)) {
            std::cerr << "--camera must be frames:PATTERN, video:FILE, v4l2:DEVICE or "
                         "synthetic[:SEED], not \""
                      << o.camera << "\"\n";
            return false;
        }
        feed.camera = o.camera;
    } else {
        feed.camera =
            window && std::filesystem::exists("/dev/video0") ? "v4l2:/dev/video0" : "synthetic";
    }
    // Zero means the option was not given, and the settings keep their own length.
    if (o.syntheticFrames > 0) feed.syntheticFrames = o.syntheticFrames;
    // Assigned even when empty, because an empty list stands for all markers.
    feed.syntheticPages = o.syntheticPages;
    feed.syntheticLoop = window;
    if (!o.intrinsics.empty()) {
        auto k = engine::tracking::Intrinsics::parse(o.intrinsics);
        if (!k) {
            std::cerr << "--intrinsics must be fx,fy,cx,cy with positive focal lengths, not \""
                      << o.intrinsics << "\"\n";
            return false;
        }
        feed.intrinsics = *k;
    }
    return true;
}

} // namespace session
