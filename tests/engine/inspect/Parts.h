/*
 * Provides two small components for the tests: Counter records each call in a field that can be
 * checked afterwards, and Links holds Refs, an event, an enum and a vector to be copied or
 * inspected.
 */
#pragma once
// Components with declared fields and operations, shared by the field and inspector tests.
#include "engine/core/Fields.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"

#include <string>
#include <vector>

namespace testing_support {

class Counter : public engine::BehaviourComponent<Counter> {
public:
    int hits = 0;
    double total = 0;
    bool flag = false;
    std::string said;
    void hit() { ++hits; }
    void add(float amount) { total += amount; }
    void setFlag(bool on) { flag = on; }
    void say(const std::string& text) { said = text; }

    ENGINE_FIELDS(hits, total, flag, said)
};

// The initialiser registers the operations as a side effect, with no call from a test. Being
// inline, the variable is one across all files that include the header, so registration runs once
// per program. The order of the add() calls is the order methodsOf() returns.
inline const bool counterOperations = [] {
    engine::operationsOf<Counter>("Counter")
        .add("hit", &Counter::hit)
        .add("add", &Counter::add)
        .add("setFlag", &Counter::setFlag)
        .add("say", &Counter::say);
    return true;
}();

enum class Mood { Calm, Stormy };
inline std::string_view enumLabel(Mood m) {
    return m == Mood::Calm ? "Calm" : "Stormy";
}

class Links : public engine::BehaviourComponent<Links> {
public:
    engine::Ref<engine::SceneObject> inner;
    engine::Ref<Counter> innerCounter;
    engine::Ref<Counter> outerCounter;
    engine::Ref<engine::SceneObject> gone;
    std::vector<engine::Ref<engine::SceneObject>> list;
    engine::Event<> changed;
    Mood _mood = Mood::Stormy;
    engine::vec3 offset{1, 2, 3};

    ENGINE_FIELDS(inner, innerCounter, outerCounter, gone, list, changed, _mood, offset)
};

} // namespace testing_support
