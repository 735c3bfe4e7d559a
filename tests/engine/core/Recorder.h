/*
 * Gives tests a Runtime driven by a ManualClock with an empty scene loaded, and a component whose
 * hooks write label:hook entries through note().
 */
#pragma once
// A component that appends each hook call to a shared list, so tests can check order.
#include "engine/core/Runtime.h"

#include <string>
#include <vector>

namespace testing_support {

using Journal = std::vector<std::string>;

class Recorder : public engine::BehaviourComponent<Recorder> {
public:
    Recorder(Journal* journal, std::string label) : _journal(journal), _label(std::move(label)) {}
    void note(const std::string& what) const { _journal->push_back(_label + ":" + what); }

protected:
    void onCreate() override { note("onCreate"); }
    void onEnabled() override { note("onEnabled"); }
    void beforeFirstFrame() override { note("beforeFirstFrame"); }
    void onFrame() override { note("onFrame"); }
    void afterFrame() override { note("afterFrame"); }
    void onPhysicsStep() override { note("onPhysicsStep"); }
    void onDisabled() override { note("onDisabled"); }
    void onDestroyed() override { note("onDestroyed"); }

    // Borrowed, and written to from onDisabled and onDestroyed as well, so the Journal must
    // outlive the component's teardown.
    Journal* _journal;
    std::string _label;
};

inline std::unique_ptr<engine::Runtime> makeRuntime(double delta = 1.0 / 60.0) {
    auto rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>(delta));
    rt->scenes().registerScene("Empty", 0, [](engine::Scene&) {});
    // Loaded before returning, so a test can create objects without stepping first; the builder
    // adds none of its own.
    rt->scenes().loadSceneNow(0);
    return rt;
}

} // namespace testing_support
