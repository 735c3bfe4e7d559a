// varnelar run [--config FILE]: the app in a window, from the start-up scene (or --scene); the
// mouse acts as one finger, the arrow keys and right-button mouse-look turn the 360° view (or
// --motion), sound plays on the default device, photos and videos go to the gallery folders.
// The AR camera is the first webcam when there is one, else the synthetic page over and over
// (or --camera). Ends when the window closes (or after --frames).
#include "cli/Capture.h"
#include "cli/Command.h"
#include "cli/Inspect.h"
#include "cli/Motion.h"
#include "cli/Session.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/WindowInput.h"
#include "engine/render/RenderSystem.h"
#include "scenes/Scenes.h"

#include <iostream>

namespace {

int run(const session::AppOptions& o) {
    auto size = capture::parseSize(o.size);
    if (!size) {
        std::cerr << "run: --size must look like 540x960\n";
        return 1;
    }
    if (!varnelar::scenes::checkSceneName(o.scene, "run")) return 1;
    auto session = session::prepare(o.config);
    if (!session) return 1;
    if (!session::applyFeed(o.feed, true)) return 1;
    if (!motion::apply(o.motion, true)) return 1;
    engine::Runtime runtime;
    engine::RenderSystem render({.backend = engine::RenderBackend::Window,
                                 .window = true,
                                 .width = size->first,
                                 .height = size->second});
    render.attach(runtime);
    engine::InputSystem input;
    input.addSource<engine::WindowInput>();
    input.attach(runtime);
    varnelar::scenes::registerAll(runtime.scenes(), session->deployment);
    runtime.scenes().loadSceneNow(o.scene);
    inspect_option::Writer inspect(o.inspect);
    for (long frame = 0; !runtime.quitRequested() && (o.frames == 0 || frame < o.frames); ++frame) {
        runtime.step();
        inspect.afterFrame(runtime);
    }
    inspect.atEnd(runtime);
    input.detach();
    render.detach();
    return inspect.ok() ? 0 : 1;
}

cli::Registration reg([](CLI::App& app) {
    auto o = std::make_shared<session::AppOptions>();
    o->scene = varnelar::scenes::StartupName;
    o->size = "540x960";
    o->frames = 0; // until the window closes
    auto* sub = app.add_subcommand("run", "Run the app in a window");
    session::addAppOptions(sub, *o, "stop after this many frames (0: when closed)", 0);
    sub->callback([o] {
        if (int code = run(*o)) throw CLI::RuntimeError(code);
    });
});

} // namespace
