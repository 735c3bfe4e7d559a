// varnelar-content: make sample content, publish it into a storage, serve the storage, and
// make a development certificate.
#include "engine/core/Log.h"
#include "service/ContentService.h"
#include "tools/DevCert.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>

namespace {

int sample(const std::string& out) {
    auto summary = tools::writeSampleContent(out);
    std::printf("wrote %zu markers and %zu bundles to %s, and %zu sounds to %s/Sounds\n",
                summary.markers.size(), summary.bundles.size(), out.c_str(), summary.sounds.size(),
                out.c_str());
    return 0;
}

int publish(const std::string& src, const std::string& out) {
    auto result = tools::publish(src, out);
    std::printf("published %zu markers and %zu content files to %s (update %s)\n",
                result.markers.size(), result.bundles.size(), result.storage.c_str(),
                result.update.c_str());
    return 0;
}

int devCert(const std::string& out) {
    auto files = tools::writeDevCert(out);
    std::printf("wrote %s, %s and %s (for 127.0.0.1 and localhost)\n", files.ca.c_str(),
                files.cert.c_str(), files.key.c_str());
    return 0;
}

int serve(const std::string& storage, const std::string& configFile) {
    auto config = service::ServiceConfig::load(configFile);
    if (!storage.empty()) config.storage = storage;
    if (config.storage.empty())
        throw std::runtime_error("no storage: pass --storage DIR or set \"storage\" in the config");

    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    service::ContentService contentService(config);
    contentService.start();
    if (contentService.httpPort())
        engine::Log::info("listening http " + config.http.substr(0, config.http.rfind(':')) + ":" +
                          std::to_string(contentService.httpPort()));
    if (contentService.httpsPort())
        engine::Log::info("listening https " + config.https.substr(0, config.https.rfind(':')) +
                          ":" + std::to_string(contentService.httpsPort()));
    engine::Log::info("serving " + config.storage.string());

    int signal = 0;
    sigwait(&stopSignals, &signal);
    engine::Log::info(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
    contentService.stop();
    engine::Log::info("stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"VarnelAR content: sample content, publishing and the content service"};
    app.require_subcommand(1);

    std::string sampleOut, src, publishOut, storage, config, certOut;
    auto* sampleCmd = app.add_subcommand("sample", "write a sample content source folder");
    sampleCmd->add_option("--out", sampleOut, "folder to write markers/, bundles/ and Sounds/ into")
        ->required();
    auto* publishCmd =
        app.add_subcommand("publish", "check a content source and publish it into a storage");
    publishCmd->add_option("--src", src, "content source folder (markers/, bundles/)")->required();
    publishCmd->add_option("--out", publishOut, "storage folder to create or replace")->required();
    auto* serveCmd =
        app.add_subcommand("serve", "serve a storage over HTTP and HTTPS until SIGTERM");
    serveCmd->add_option("--storage", storage, "published storage folder");
    serveCmd->add_option("--config", config, "service config (JSON)")->required();
    auto* certCmd = app.add_subcommand(
        "dev-cert", "write a local CA and a server certificate for 127.0.0.1 and localhost");
    certCmd->add_option("--out", certOut, "folder for ca.pem, server.pem and server.key")
        ->required();

    CLI11_PARSE(app, argc, argv);
    try {
        if (*sampleCmd) return sample(sampleOut);
        if (*publishCmd) return publish(src, publishOut);
        if (*serveCmd) return serve(storage, config);
        if (*certCmd) return devCert(certOut);
    } catch (const std::exception& e) {
        std::cerr << "varnelar-content: " << e.what() << "\n";
        return 1;
    }
    return 1;
}
