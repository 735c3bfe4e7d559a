// varnelar sync [--config FILE]: runs the start-up chain without a window, as a user would: waits
// for the caution button, presses start, and ends in "LoginScene" (0) or at the failure notice (2);
// 3 on time-out, 4 in "LoginScene" with a preference store that cannot be written.
#include "app/foundation/Deployment.h"
#include "app/foundation/Preferences.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/NotifyScript.h"
#include "app/ui/LoadSceneManager.h"
#include "cli/Capture.h"
#include "cli/Checks.h"
#include "cli/Command.h"
#include "cli/Headless.h"
#include "cli/Inspect.h"
#include "cli/Session.h"
#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/FileSystem.h"
#include "scenes/Scenes.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace varnelar;

struct SyncOptions {
    std::string config;
    double timeout = 600;
    std::string screenshots; // folder for a frame every second; empty: no rendering
    std::string size = "540x960";
    inspect_option::Options inspect;
};

// Redraws one line in place: \r goes back to its start, the first number cuts the row of 40 hashes
// and the second pads the rest with blanks. A fill of 0.33 gives 13.7, cut to 13 hashes, then 27
// blanks and 33%. Both arguments are fractions from 0 to 1.
void drawBar(float fill, float current) {
    int width = 40, done = static_cast<int>(fill * width + 0.5f);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%% (file %3d%%)", done,
                 "########################################", width - done, "",
                 static_cast<int>(fill * 100 + 0.5f), static_cast<int>(current * 100 + 0.5f));
    std::fflush(stderr);
}

int runSync(const SyncOptions& options) {
    auto session = session::prepare(options.config);
    if (!session) return 1;
    auto size = capture::parseSize(options.size);
    if (!size) {
        std::cerr << "sync: --size must look like 540x960\n";
        return 1;
    }

    std::string lastWarning;
    int sink = engine::Log::addSink([&](const engine::LogLine& line) {
        if (line.level == engine::LogLevel::Warning) lastWarning = line.text;
    });
    // On a terminal the progress bar is redrawn on one line, and echoed log lines would break it
    // up; with stderr sent elsewhere there is no bar and the echo stays on.
    const bool terminal = isatty(STDERR_FILENO);
    if (terminal) engine::Log::setEcho(false);

    engine::Runtime runtime;
    // Nothing of a sync is heard or recorded: a silent device (no sound system is opened) and a
    // sound player whose clips are not decoded.
    engine::Audio::useDevice(engine::AudioDevice::openNull());
    std::optional<engine::RenderSystem> render;
    if (!options.screenshots.empty()) {
        // An existing folder may still refuse new files, so write access is tested as well.
        // AT_EACCESS asks for the effective user, the one the files will be written as.
        if (!engine::FileSystem::createDirectory(options.screenshots) ||
            ::faccessat(AT_FDCWD, options.screenshots.c_str(), W_OK, AT_EACCESS) != 0) {
            std::cerr << "sync: cannot write screenshots into '" << options.screenshots << "'\n";
            return 1;
        }
        render.emplace(engine::RenderSettings{.backend = engine::RenderBackend::Headless,
                                              .width = size->first,
                                              .height = size->second});
        render->attach(runtime);
    }
    int shot = 0;
    int lostShots = 0;
    // Does nothing without a renderer. A failed write is counted and does not end the run, so the
    // sync still reaches its own result and the loss is reported afterwards.
    auto saveShot = [&](const std::string& name) {
        if (render && !capture::saveScreenshot(options.screenshots + "/" + name)) ++lostShots;
    };
    double nextShot = 0;
    scenes::registerAll(runtime.scenes(), session->deployment, {.decodeSounds = false});
    runtime.scenes().loadSceneNow(0);

    std::uint64_t files = 0, bytes = 0;
    // Tallies for the closing summary: one file for each call, and the bytes its request
    // downloaded.
    GetDlAssets::isDlAssets->DlRunning.add([&](const engine::WebRequest& body, const std::string&) {
        ++files;
        bytes += body.downloadedBytes();
    });

    // A steady clock, so that setting the system time cannot shorten or stretch the time-out.
    const auto began = std::chrono::steady_clock::now();
    bool sawCautionDisabled = false, pressed = false;
    // Time-out is the assumed result: the other two ways out of the loop set their own code, and
    // the time-out break leaves this one.
    int code = 3;
    inspect_option::Writer inspect(options.inspect);
    for (;;) {
        runtime.step();
        inspect.afterFrame(runtime);
        // Tested before the notice, so a frame that shows both counts as a success.
        if (runtime.scenes().activeScene().name() == scenes::LoginName) {
            code = 0;
            break;
        }
        if (NotifyScript::notify && NotifyScript::notify->isShown()) {
            code = 2;
            break;
        }
        // The start button is pressed once, and only after the caution button has been seen
        // disabled and then enabled. A caution button that is enabled from the first frame on is
        // not taken as the signal, because the change is what is waited for.
        if (!pressed) {
            auto* caution = headless::button(scenes::CautionButton);
            if (caution && !caution->interactable()) sawCautionDisabled = true;
            if (caution && caution->interactable() && sawCautionDisabled) {
                varnelar::press(*headless::button(scenes::StartButton));
                pressed = true;
            }
        }
        if (terminal)
            if (auto& m = LoadSceneManager::loadSceneManager; m && m->loadImage())
                drawBar(m->loadImage()->fillAmount(), m->DummImage()->fillAmount());
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // The first shot is due at once. Adding 1 to the due time, not to the elapsed time, keeps
        // the shots on whole seconds: if a stall takes the clock to 3.2 s with the shot for 1 s
        // still due, the next three turns save one each and the fourth waits for 4 s.
        if (render && elapsed >= nextShot) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%03d.png", shot++);
            saveShot(name);
            nextShot += 1;
        }
        // Tested after the step and its checks, so a run that finishes in its last frame is not
        // called a time-out.
        if (elapsed > options.timeout) break;
        engine::WebRequest::waitForTransfers(1);
    }
    // Taken before the closing step and screenshot, so that the summary counts only the sync.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (render) {
        runtime.step(); // the last state drawn once more, e.g. the notice that ended the run
        saveShot("frame-last.png");
        render->detach();
    }
    inspect.atEnd(runtime);
    // A failed dump turns only a success into 1; a failure notice or a time-out keeps its own
    // code. Lost screenshots follow the same rule below.
    if (!inspect.ok() && code == 0) code = 1;
    if (lostShots > 0) {
        std::cerr << "sync: " << lostShots << " screenshots could not be written into '"
                  << options.screenshots << "'\n";
        if (code == 0) code = 1;
    }
    // Done, but what it stored did not stick: the next start fetches everything again.
    if (code == 0 && !PreferenceWrites::lost().empty()) code = 4;
    // Ends the line of the bar, so that the messages below start on a fresh one.
    if (terminal) std::fprintf(stderr, "\n");
    // The sink writes to a local variable by reference, so it has to go before this function
    // returns.
    engine::Log::removeSink(sink);
    engine::Log::setEcho(true);

    if (code == 2) {
        std::string why = NotifyScript::notify ? NotifyScript::notify->failure() : lastWarning;
        std::string cause = NotifyScript::notify
                                ? ": " + std::string(causeMessage(NotifyScript::notify->cause()))
                                : std::string();
        std::cerr << "sync failed: the failure notice is up" << cause
                  << (why.empty() ? std::string() : " (" + why + ")") << "\n";
    } else if (code == 3) {
        std::cerr << "sync timed out after " << options.timeout << " s\n";
    } else if (code == 4) {
        std::cerr << "sync warning: the preference store cannot be written ('"
                  << PreferenceWrites::lost() << "' was not kept); the next start downloads "
                  << "all content again\n";
    }
    // Printed for every code that gets this far, and to stdout, while the bar and the failure
    // messages go to stderr.
    std::printf("synced %llu files, %llu bytes in %.2f s\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(bytes), seconds);
    return code;
}

cli::Registration reg([](CLI::App& app) {
    auto options = std::make_shared<SyncOptions>();
    auto* sub = app.add_subcommand("sync", "Run the start-up sync against the content service");
    sub->add_option("--config", options->config,
                    "deployment config (JSON); default $VARNELAR_CONFIG, then "
                    "$XDG_CONFIG_HOME/varnelar/config.json, then the built-in sample content");
    // The lower bound keeps out zero and negative times, which would end the run after its first
    // frame.
    sub->add_option("--timeout", options->timeout, "give up after this many seconds")
        ->capture_default_str()
        ->check(cli::atLeast(0.001, 1e7));
    sub->add_option("--screenshots", options->screenshots, "save a frame every second into DIR");
    sub->add_option("--size", options->size, "screen size WxH for the screenshots");
    inspect_option::add(sub, options->inspect);
    sub->callback([options] {
        int code = runSync(*options);
        if (code != 0) throw CLI::RuntimeError(code);
    });
});

} // namespace
