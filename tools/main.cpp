// varnelar-content: make sample content, publish it into a storage (rating its markers), rate
// marker pictures, prepare target sets, serve the storage, and make a development certificate.
#include "cli/Checks.h"
#include "engine/core/Log.h"
#include "service/ContentService.h"
#include "tools/DevCert.h"
#include "tools/NginxConf.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"
#include "tools/TrackingCommands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <unistd.h>

#ifndef VARNELAR_VERSION
// Used only when the build does not define a version; --version prints it.
#define VARNELAR_VERSION "0.0.0"
#endif

namespace {

// Like the other command helpers here, returns the exit status. A failure has to arrive as an
// exception, which main prints and turns into status 1.
int sample(const std::string& out) {
    auto summary = tools::writeSampleContent(out);
    std::printf("wrote %zu markers and %zu bundles to %s, and %zu sounds to %s/Sounds\n",
                summary.markers.size(), summary.bundles.size(), out.c_str(), summary.sounds.size(),
                out.c_str());
    return 0;
}

// The printed paths come from the result, so they show what the publisher reports and not the raw
// argument.
int publish(const std::string& src, const std::string& out, const tools::PublishOptions& options) {
    auto result = tools::publish(src, out, options);
    std::printf("published %zu markers and %zu content files to %s (update %s)\n",
                result.markers.size(), result.bundles.size(), result.storage.c_str(),
                result.update.c_str());
    return 0;
}

int dataset(const std::string& markers, const std::string& out) {
    auto files = tools::writeDataset(markers, out);
    std::printf("wrote %zu targets to %s and %s\n", files.targets.size(), files.dat.c_str(),
                files.xml.c_str());
    return 0;
}

int devCert(const std::string& out) {
    auto files = tools::writeDevCert(out);
    std::printf("wrote %s, %s and %s (for 127.0.0.1 and localhost)\n", files.ca.c_str(),
                files.cert.c_str(), files.key.c_str());
    return 0;
}

// Writes a whole line to `fd` unless it stays unwritable: a reader that stops reading must not
// hold up the service, least of all its stopping. Waits while `patient` holds, else gives up
// after a moment. Plain write(2), so no stdio lock is held while waiting.
bool writeLine(int fd, std::string_view text, const std::atomic<bool>& patient) {
    // Once a line was given up on while stopping, the rest go without waiting.
    static std::atomic<bool> stuck{false};
    // The flag is shared by all callers and is never cleared. It is set only after patience has
    // ended, so it cannot drop a line during normal running.
    if (!patient && stuck) return false;
    // The newline joins the text in one buffer, so a line of up to PIPE_BUF bytes reaches a pipe
    // in a single write and is not mixed with another thread's output. Longer lines go in pieces
    // and can be.
    std::string line(text);
    line += '\n';
    std::size_t done = 0;
    // Counts the rounds without room after patience has ended, over the whole line: progress in
    // between does not reset it.
    int idle = 0;
    while (done < line.size()) {
        pollfd p{fd, POLLOUT, 0};
        // The 100 ms limit makes the loop look at `patient` again. An endless wait would miss a
        // stop that begins while the reader is stalled.
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return false;
        // A timeout and an interrupted poll are treated alike. While patient the loop simply tries
        // again; afterwards the second such round gives up, about 200 ms in all when both time
        // out.
        if (ready <= 0) {
            if (!patient && ++idle >= 2) {
                stuck = true;
                return false;
            }
            continue;
        }
        // The reader has gone or the descriptor is unusable, so waiting longer cannot help.
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
        // A pipe that polls writable has room for PIPE_BUF bytes at least.
        std::size_t piece = std::min<std::size_t>(line.size() - done, PIPE_BUF);
        // Asking for more than PIPE_BUF could put a blocking pipe to sleep inside write, where the
        // patience check cannot reach. With a PIPE_BUF of 4096, a 10000-byte line goes out as
        // 4096, 4096 and 1808 bytes.
        ssize_t n = ::write(fd, line.data() + done, piece);
        if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
        // A short write only advances the position; the rest follows after another poll. An
        // interrupted write or one without room leaves it unchanged and is retried the same way.
        if (n > 0) done += std::size_t(n);
    }
    return true;
}

// The ports as "http <port>" and "https <port>" lines, written to a temporary name and renamed,
// so that a reader never sees half of it.
void writePortsFile(const std::string& file, int http, int https) {
    // Sits beside the target so that the rename stays within one file system, where it replaces an
    // older file in one step.
    std::string temporary = file + ".part";
    {
        // The inner scope closes the stream before the file is renamed.
        std::ofstream out(temporary, std::ios::trunc);
        // A port of 0 means that listener is not running, so it gets no line.
        if (http) out << "http " << http << "\n";
        if (https) out << "https " << https << "\n";
        // Also catches a failed open or an earlier failed write, since the stream keeps its error
        // state.
        if (!out.flush()) throw std::runtime_error("cannot write the ports file " + file);
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) throw std::runtime_error("cannot write the ports file " + file + ": " + ec.message());
}

int serve(const std::string& storage, const std::string& configFile, const std::string& portsFile) {
    auto config = service::ServiceConfig::load(configFile);
    // The command line wins over the config file, and either one is enough.
    if (!storage.empty()) config.storage = storage;
    if (config.storage.empty())
        throw std::runtime_error("no storage: pass --storage DIR or set \"storage\" in the config");

    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // New threads inherit this mask. A thread started earlier could take SIGTERM with its default
    // action and end the process before the service is stopped.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Standard output may be a pipe whose reader stalls: from the stop on, nothing waits for it.
    static std::atomic<bool> patient{true};
    // Needs no capture because `patient` is static. That also keeps the flag valid for the log
    // callback below, whichever thread runs it.
    auto say = [](std::string_view text) { writeLine(STDOUT_FILENO, text, patient); };
    service::ContentService contentService(config);
    // Joins a batch into one text so that it costs one writeLine call. The last newline is removed
    // because writeLine adds its own: "a" and "b" become "a\nb" here. Set before start, so that
    // the first requests are logged too.
    contentService.setRequestLogBatches([](const std::vector<std::string>& lines) {
        std::string text;
        for (auto& line : lines)
            (text += line) += '\n';
        if (!text.empty()) text.pop_back();
        writeLine(STDOUT_FILENO, text, patient);
    });
    // Has to come before the ports are read: with port 0 in the config, the real number is known
    // only once the service listens.
    contentService.start();
    if (contentService.httpPort())
        say("listening http " + config.http.substr(0, config.http.rfind(':')) + ":" +
            std::to_string(contentService.httpPort()));
    if (contentService.httpsPort())
        say("listening https " + config.https.substr(0, config.https.rfind(':')) + ":" +
            std::to_string(contentService.httpsPort()));
    // Written only after start has returned, so a script that waits for the file finds ports that
    // are already bound.
    if (!portsFile.empty())
        writePortsFile(portsFile, contentService.httpPort(), contentService.httpsPort());
    say("serving " + config.storage.string());

    int signal = 0;
    // The main thread sleeps here for the whole life of the service. The signal is taken
    // synchronously, so the shutdown below is ordinary code without the limits of a signal
    // handler.
    sigwait(&stopSignals, &signal);
    // Cleared before the next message and before stop, so that neither this thread nor one writing
    // request logs can hang on a stalled reader during shutdown.
    patient = false;
    say(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
    contentService.stop();
    say("stopped");
    return 0;
}

} // namespace

// Options are bound to local variables, parsing fills them, and the chosen subcommand is then run.
// Status 1 means a command failed, 2 that the log environment or a --fit value was refused.
int main(int argc, char** argv) {
    CLI::App app{"VarnelAR content: sample content, publishing and the content service",
                 "varnelar-content"};
    app.set_version_flag("--version", std::string("varnelar-content ") + VARNELAR_VERSION);
    // Exactly one subcommand must be given.
    app.require_subcommand(1);
    // Lets options of the main program, such as the log level, also follow the subcommand's name.
    // Subcommands copy this setting when they are added, so it has to be set first.
    app.fallthrough();
    cli::addLogLevel(app);

    // The options keep references to these variables, so they must live until parsing is done.
    std::string sampleOut, src, publishOut, storage, config, certOut;
    auto* sampleCmd = app.add_subcommand("sample", "write a sample content source folder");
    sampleCmd->add_option("--out", sampleOut, "folder to write markers/, bundles/ and Sounds/ into")
        ->required();
    auto* publishCmd =
        app.add_subcommand("publish", "check a content source and publish it into a storage");
    publishCmd->add_option("--src", src, "content source folder (markers/, bundles/)")->required();
    publishCmd->add_option("--out", publishOut, "storage folder to create or replace")->required();
    tools::PublishOptions publishOptions;
    publishCmd
        ->add_option("--min-rating", publishOptions.minRating,
                     "refuse markers that rate lower than this (0-100)")
        ->check(CLI::Range(0, 100));
    // Kept as raw text because a value has two forms; they are told apart after parsing.
    std::vector<std::string> fits;
    publishCmd->add_option("--fit", fits,
                           "W: scale every bundle shown on a page so that its largest side is W "
                           "page widths; NAME=W: that bundle only (repeatable)");
    std::vector<std::string> rateFiles;
    auto* rateCmd = app.add_subcommand("rate", "rate marker images for how well they will track");
    rateCmd->add_option("images", rateFiles, "image files")->required();
    std::string datasetMarkers, datasetOut;
    auto* datasetCmd = app.add_subcommand("dataset", "write a prepared target set (.dat, .xml)");
    datasetCmd->add_option("--markers", datasetMarkers, "folder of marker images (<name>.jpg)")
        ->required();
    datasetCmd->add_option("--out", datasetOut, "NAME: writes NAME.dat and NAME.xml")->required();
    auto* serveCmd =
        app.add_subcommand("serve", "serve a storage over HTTP and HTTPS until SIGTERM");
    serveCmd->add_option("--storage", storage, "published storage folder");
    // Required even with --storage, since the listeners are set up from this file.
    serveCmd->add_option("--config", config, "service config (JSON)")->required();
    std::string portsFile;
    serveCmd->add_option("--ports-file", portsFile,
                         "once listening, write the bound ports here (\"http N\", \"https N\" "
                         "lines; port 0 in the config picks free ones)");
    auto* certCmd = app.add_subcommand(
        "dev-cert", "write a local CA and a server certificate for 127.0.0.1 and localhost");
    certCmd->add_option("--out", certOut, "folder for ca.pem, server.pem and server.key")
        ->required();

    // The options write straight into the site's fields, so a field whose option is absent keeps
    // the default from NginxSite.
    tools::NginxSite site;
    std::string nginxOut;
    auto* nginxCmd = app.add_subcommand(
        "nginx-conf", "write an nginx site that serves a storage and asks the service to verify");
    nginxCmd->add_option("--storage", site.storage, "published storage folder")->required();
    nginxCmd->add_option("--service", site.services, "http://host:port of the service (repeat)")
        ->required();
    nginxCmd->add_option("--listen", site.listen, "plain listener, host:port or port")
        ->capture_default_str();
    nginxCmd->add_option("--listen-tls", site.tlsListen, "TLS listener, host:port or port");
    nginxCmd->add_option("--cert", site.certFile, "PEM certificate (chain) for --listen-tls");
    nginxCmd->add_option("--key", site.keyFile, "PEM private key for --listen-tls");
    nginxCmd->add_option("--standalone", site.standalone,
                         "write a whole nginx.conf keeping pid, logs and temporary files in DIR");
    nginxCmd->add_option("--workers", site.workers, "worker processes with --standalone (0: auto)");
    nginxCmd->add_option("--out", nginxOut, "file to write (default: standard output)");

    if (!cli::applyLogEnvironment("varnelar-content")) return 2;
    // A value means the run is already over, and it is the exit status.
    if (auto done = cli::parse(app, argc, argv)) return *done;
    try {
        if (*sampleCmd) return sample(sampleOut);
        if (*publishCmd) {
            // "fish=0.5" sets the width for the bundle "fish" alone, while "0.5" sets it for all.
            // A later value for the same target replaces the earlier one.
            for (const auto& f : fits) {
                const auto eq = f.find('=');
                const std::string width = eq == std::string::npos ? f : f.substr(eq + 1);
                char* end = nullptr;
                const float w = std::strtof(width.c_str(), &end);
                // `*end` refuses trailing text such as "0.5x". Written as !(w > 0), the test also
                // refuses NaN, which w <= 0 would let through; the upper limit stops infinity.
                if (width.empty() || *end || !(w > 0) || w > 1000) {
                    std::fprintf(stderr,
                                 "publish: --fit %s: W must be a number of page widths "
                                 "above 0\n",
                                 f.c_str());
                    // Leaves before publish is called, so a bad value does not touch the storage.
                    return 2;
                }
                if (eq == std::string::npos)
                    publishOptions.fitAll = w;
                else
                    publishOptions.fit[f.substr(0, eq)] = w;
            }
            return publish(src, publishOut, publishOptions);
        }
        // A false result is reported through the exit status alone, without an exception.
        if (*rateCmd) return tools::rateImages(rateFiles, std::cout) ? 0 : 1;
        if (*datasetCmd) return dataset(datasetMarkers, datasetOut);
        if (*serveCmd) return serve(storage, config, portsFile);
        if (*certCmd) return devCert(certOut);
        if (*nginxCmd) {
            if (nginxOut.empty())
                std::cout << tools::nginxConf(site);
            else
                tools::writeNginxConf(site, nginxOut);
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "varnelar-content: " << e.what() << "\n";
        return 1;
    }
    // Not reached while a subcommand is required; it covers a subcommand that was added above but
    // has no branch here.
    return 1;
}
