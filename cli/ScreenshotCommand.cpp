// varnelar screenshot --scene NAME --frames N --out FILE.png [--size WxH] [--config FILE]:
// renders a scene off-screen for N frames of 1/60 s and writes the last one as PNG.
#include "cli/Capture.h"
#include "cli/Checks.h"
#include "cli/Command.h"
#include "cli/Inspect.h"
#include "cli/Session.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/render/RenderSystem.h"
#include "scenes/Scenes.h"

#include <iostream>

namespace {

struct Options {
    std::string scene = varnelar::scenes::StartupName;
    int frames = 30;
    std::string out;
    std::string size = "1080x1920";
    std::string config;
    inspect_option::Options inspect;
};

int run(const Options& o) {
    auto size = capture::parseSize(o.size);
    if (!size) {
        std::cerr << "screenshot: --size must look like 1080x1920\n";
        return 1;
    }
    if (!varnelar::scenes::checkSceneName(o.scene, "screenshot")) return 1;
    auto session = session::prepare(o.config);
    if (!session) return 1;
    // The manual clock gives each step 1/60 s whatever the rendering costs, so --frames 30 stands
    // for half a second of scene time on a slow machine and a fast one alike.
    engine::Runtime runtime(std::make_unique<engine::ManualClock>(1.0 / 60.0));
    // Headless: the mix is rendered into memory, frame by frame, as a recording hears it.
    engine::Audio::useDevice(engine::AudioDevice::openLoopback());
    engine::RenderSystem render(
        {.backend = engine::RenderBackend::Headless, .width = size->first, .height = size->second});
    render.attach(runtime);
    varnelar::scenes::registerAll(runtime.scenes(), session->deployment);
    runtime.scenes().loadSceneNow(o.scene);
    inspect_option::Writer inspect(o.inspect);
    // At least one step is run, so there is a rendered frame to save even when Options was filled
    // without the range check on --frames.
    for (int frame = 0; frame < std::max(1, o.frames); ++frame) {
        runtime.step();
        inspect.afterFrame(runtime);
    }
    // The picture is taken while the renderer is still attached. A failure is only remembered
    // here, so the inspector still gets its closing call and the renderer is detached before the
    // code is returned.
    bool ok = capture::saveScreenshot(o.out);
    inspect.atEnd(runtime);
    render.detach();
    return ok && inspect.ok() ? 0 : 1;
}

cli::Registration reg([](CLI::App& app) {
    // The options outlive this lambda: the parser writes into them later and the callback reads
    // them after that, so the callback's shared pointer keeps them alive.
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand("screenshot", "Render a scene off-screen and save a PNG");
    sub->add_option("--scene", o->scene, "scene name")->capture_default_str();
    sub->add_option("--frames", o->frames, "frames to run before the capture")
        ->capture_default_str()
        ->check(cli::atLeast(1, 100'000'000));
    sub->add_option("--out", o->out, "PNG file to write")->required();
    sub->add_option("--size", o->size, "screen size WxH")->capture_default_str();
    sub->add_option("--config", o->config, "deployment config (JSON)");
    inspect_option::add(sub, o->inspect);
    sub->callback([o] {
        // CLI::RuntimeError carries a non-zero code out through the parser as the exit code; a
        // zero simply returns.
        if (int code = run(*o)) throw CLI::RuntimeError(code);
    });
});

} // namespace
