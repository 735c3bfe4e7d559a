// varnelar play: the app headless on the manual clock at 60 frames a second, from a scene, fed
// by an input script, with screenshots at given frames and the inspector's dump. Exit 0 when the
// run completed, 1 when it could not start or an action failed.
#include "cli/Capture.h"
#include "cli/Command.h"
#include "cli/Inspect.h"
#include "cli/Motion.h"
#include "cli/PlayScript.h"
#include "cli/Session.h"
#include "engine/audio/Audio.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/input/InputSystem.h"
#include "engine/inspect/Inspector.h"
#include "engine/net/detail/NetPump.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Screen.h"
#include "engine/storage/FileSystem.h"
#include "scenes/Scenes.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>

namespace {

struct Options : session::AppOptions {
    std::string input;
    std::vector<std::string> shots;
    std::uint32_t seed = 1;
};

// The script's input events, handed to the input system in the script frame they belong to
// (0 while a wait holds the script). Points count from the top of the screen as it is then: a
// scene may turn it to landscape.
class ScriptInput final : public engine::InputSource {
public:
    ScriptInput(const play::Timeline& timeline, const int& frame, int parsedHeight)
        : _timeline(timeline), _frame(frame), _parsedHeight(parsedHeight) {}
    void poll(std::vector<engine::InputEvent>& out) override {
        auto [from, to] = _timeline.input.equal_range(_frame);
        const auto shift = static_cast<float>(engine::Screen::height() - _parsedHeight);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
            out.back().position.y += shift;
        }
    }

private:
    const play::Timeline& _timeline;
    const int& _frame;
    int _parsedHeight;
};

// The object at an inspector path in the loaded scenes, or null.
engine::SceneObject* objectAt(engine::Scenes& scenes, const std::string& path) {
    engine::SceneObject* found = nullptr;
    std::function<void(engine::SceneObject&)> visit = [&](engine::SceneObject& o) {
        const std::string mine = engine::inspect::pathOf(o);
        if (mine == path) found = &o;
        // Only a prefix of the path can lead to it.
        if (found || path.compare(0, mine.size(), mine) != 0) return;
        for (auto& child : o.children())
            if (!found) visit(*child);
    };
    for (engine::Scene* scene : {&scenes.activeScene(), &scenes.persistentScene()})
        for (auto& root : scene->roots())
            if (!found) visit(*root);
    return found;
}

bool met(engine::Scenes& scenes, const play::Wait& wait) {
    using K = play::Wait::Kind;
    if (wait.kind == K::Scene) return scenes.activeScene().name() == wait.subject;
    engine::SceneObject* o = objectAt(scenes, wait.subject);
    const bool active = o && o->isActiveInTree();
    return wait.kind == K::Active ? active : !active;
}

std::string describe(const play::Wait& wait) {
    using K = play::Wait::Kind;
    return std::string("wait ") +
           (wait.kind == K::Scene    ? "scene "
            : wait.kind == K::Active ? "active "
                                     : "inactive ") +
           wait.subject;
}

// The first component the operation takes: live ones first, then inactive ones.
engine::Component* firstTaker(engine::Scenes& scenes, const engine::Operation& op) {
    engine::Component* inactive = nullptr;
    engine::Component* live = nullptr;
    std::function<void(engine::SceneObject&)> visit = [&](engine::SceneObject& o) {
        for (auto& c : o.components()) {
            if (live || !op.accepts(*c)) continue;
            if (c->isLive())
                live = c.get();
            else if (!inactive)
                inactive = c.get();
        }
        for (auto& child : o.children())
            visit(*child);
    };
    for (engine::Scene* scene : {&scenes.activeScene(), &scenes.persistentScene()})
        for (auto& root : scene->roots())
            visit(*root);
    return live ? live : inactive;
}

int run(const Options& o) {
    auto size = capture::parseSize(o.size);
    if (!size) {
        std::cerr << "play: --size must look like 1080x1920\n";
        return 1;
    }
    std::map<int, std::string> shots;
    for (auto& shot : o.shots) {
        auto colon = shot.find(':');
        int frame = 0;
        try {
            frame = colon == std::string::npos ? 0 : std::stoi(shot.substr(0, colon));
        } catch (...) {
        }
        if (frame < 1 || colon + 1 >= shot.size()) {
            std::cerr << "play: --shot takes FRAME:FILE.png (frame 1 or more), not '" << shot
                      << "'\n";
            return 1;
        }
        shots[frame] = shot.substr(colon + 1);
    }
    play::Timeline timeline;
    if (!o.input.empty()) {
        auto text = engine::FileSystem::readAllText(o.input);
        if (!text) {
            std::cerr << "play: cannot read the input script " << o.input << "\n";
            return 1;
        }
        std::string error;
        auto parsed = play::parse(*text, size->second, error);
        if (!parsed) {
            std::cerr << "play: " << o.input << ":" << error << "\n";
            return 1;
        }
        timeline = std::move(*parsed);
    }
    if (timeline.waits.empty() && timeline.lastFrame > o.frames)
        std::cerr << "play: the script goes on to frame " << timeline.lastFrame
                  << ", after the last frame (" << o.frames << "); those actions do not run\n";
    if (!varnelar::scenes::checkSceneName(o.scene, "play")) return 1;
    auto session = session::prepare(o.config);
    if (!session) return 1;
    if (!session::applyFeed(o.feed, false)) return 1;
    if (!motion::apply(o.motion, false)) return 1;

    // On the manual clock the same script then plays the same game.
    engine::Random::seed(o.seed);
    engine::Runtime runtime(std::make_unique<engine::ManualClock>(1.0 / 60.0));
    // Headless: the mix is rendered into memory, frame by frame, as a recording hears it.
    engine::Audio::useDevice(engine::AudioDevice::openLoopback());
    engine::RenderSystem render(
        {.backend = engine::RenderBackend::Headless, .width = size->first, .height = size->second});
    render.attach(runtime);
    engine::InputSystem input;
    // The script's clock: it stands still while a wait holds (then 0: nothing is due).
    int scriptFrame = 1;
    bool holding = false;
    int held = 0;
    int due = scriptFrame;
    input.addSource<ScriptInput>(timeline, due, size->second);
    input.attach(runtime);
    varnelar::scenes::registerAll(runtime.scenes(), session->deployment);

    // Calls run where a tap's click would, after the pointer events of their frame.
    std::string failure;
    int hook = runtime.addHook(engine::Stage::Pointer, [&] {
        auto [from, to] = timeline.calls.equal_range(due);
        for (auto it = from; it != to && failure.empty(); ++it) {
            const play::Call& call = it->second;
            engine::Component* target = firstTaker(runtime.scenes(), *call.operation);
            if (!target) {
                failure = o.input + ":" + std::to_string(call.line) + ": invoke " +
                          call.operation->name() + ": no " + call.operation->type +
                          " in the loaded scenes at frame " + std::to_string(due);
                break;
            }
            engine::Operations::call(*call.operation, *target, call.argument);
        }
    });

    inspect_option::Writer inspect(o.inspect);
    runtime.scenes().loadSceneNow(o.scene);
    bool ok = true;
    bool quit = false;
    auto pump = engine::detail::NetPump::current();
    for (int frame = 1; frame <= o.frames && !runtime.quitRequested(); ++frame) {
        due = holding ? 0 : scriptFrame;
        runtime.step();
        if (auto shot = shots.find(frame); shot != shots.end())
            ok = capture::saveScreenshot(shot->second) && ok;
        inspect.afterFrame(runtime);
        if (!failure.empty()) break;
        if (!holding) {
            auto [from, to] = timeline.outputs.equal_range(scriptFrame);
            for (auto it = from; it != to; ++it) {
                const play::Output& out = it->second;
                if (out.kind == play::Output::Kind::Say)
                    std::cout << "play: " << out.file << std::endl;
                else if (out.kind == play::Output::Kind::Shot)
                    ok = capture::saveScreenshot(out.file) && ok;
                else if (!engine::FileSystem::replaceFile(out.file,
                                                          engine::inspect::dump(runtime))) {
                    std::cerr << "play: " << o.input << ":" << out.line << ": cannot write "
                              << out.file << "\n";
                    ok = false;
                }
            }
            if (timeline.quit && scriptFrame >= *timeline.quit) {
                quit = true;
                break;
            }
        }
        auto [from, to] = timeline.waits.equal_range(scriptFrame);
        auto unmet =
            std::find_if(from, to, [&](const auto& w) { return !met(runtime.scenes(), w.second); });
        holding = unmet != to;
        if (!holding) {
            ++scriptFrame;
            held = 0;
        } else if (++held >= play::WaitLimitFrames) {
            failure = o.input + ":" + std::to_string(unmet->second.line) + ": " +
                      describe(unmet->second) + ": not met after " + std::to_string(held) +
                      " frames (the active scene is " + runtime.scenes().activeScene().name() + ")";
            break;
        }
        // Frames are not paced to the wall clock, but while an HTTP transfer is in flight a
        // frame waits up to its own length for the network, so that a scripted run sees
        // answers after about as many frames as a device would.
        pump->waitForActivity(16);
    }
    // The frames ran out with the script waiting: what it waited for never came, as when the
    // start-up chain stopped at the failure notice. A wait it never reached is as unmet.
    if (failure.empty() && !quit && !runtime.quitRequested()) {
        auto pending = timeline.waits.lower_bound(scriptFrame);
        if (holding)
            pending = std::find_if(pending, timeline.waits.upper_bound(scriptFrame),
                                   [&](const auto& w) { return !met(runtime.scenes(), w.second); });
        if (pending != timeline.waits.end())
            failure = o.input + ":" + std::to_string(pending->second.line) + ": " +
                      describe(pending->second) + ": not met by the last frame (" +
                      std::to_string(o.frames) + "; the active scene is " +
                      runtime.scenes().activeScene().name() + ")";
    }
    inspect.atEnd(runtime);
    runtime.removeHook(hook);
    input.detach();
    render.detach();
    if (!failure.empty()) {
        std::cerr << "play: " << failure << "\n";
        return 1;
    }
    for (auto& [frame, file] : shots)
        if (frame > o.frames) {
            std::cerr << "play: --shot " << frame << ":" << file << " is after the last frame ("
                      << o.frames << ")\n";
            ok = false;
        }
    return ok && inspect.ok() ? 0 : 1;
}

cli::Registration reg([](CLI::App& app) {
    auto o = std::make_shared<Options>();
    o->scene = varnelar::scenes::StartupName;
    o->size = "1080x1920";
    o->frames = 600;
    auto* sub = app.add_subcommand("play", "Run the app headless from a scene, fed by a script");
    session::addAppOptions(sub, *o, "frames to run (60 a second)", 1);
    sub->add_option("--input", o->input, "input script: one action a line");
    sub->add_option("--shot", o->shots, "N:FILE.png: save the screen after frame N (repeatable)");
    sub->add_option("--seed", o->seed, "seed of the app's random numbers (food, fish)")
        ->capture_default_str();
    sub->callback([o] {
        if (int code = run(*o)) throw CLI::RuntimeError(code);
    });
});

} // namespace
