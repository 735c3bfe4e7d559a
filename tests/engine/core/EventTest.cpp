/*
 * Checks how an event stores, calls and drops its handlers. Handlers come as lambdas, removed by
 * the token that add returns, or as an object and method pair, removed by naming both again. Tests
 * with a component build a runtime first, because destruction completes only when it steps.
 */
#include "Recorder.h"

#include "engine/core/Event.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
struct Listener : BehaviourComponent<Listener> {
    std::vector<int> got;
    void on(int v) { got.push_back(v); }
    void other(int v) { got.push_back(-v); }
};
} // namespace

TEST(Event, RaisingAnEmptyListDoesNothing) {
    Event<int> e;
    EXPECT_TRUE(e.empty());
    e.raise(1);
}

TEST(Event, HandlersRunInOrderAndAreRemovedByIdentity) {
    auto rt = testing_support::makeRuntime();
    Event<int> e;
    std::vector<std::string> log;
    auto t = e.add([&](int v) { log.push_back("lambda" + std::to_string(v)); });
    auto& l = SceneObject::create("l").add<Listener>();
    e.add(&l, &Listener::on);
    e.add(&l, &Listener::other);
    e.raise(1);
    e.remove(&l, &Listener::on); // same object, other method stays
    e.remove(t);
    // Only other is left by now, so the second raise adds -2 to got and nothing to log.
    e.raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"lambda1"}));
    EXPECT_EQ(l.got, (std::vector<int>{1, -1, -2}));
}

TEST(Event, RemovingInsideAHandlerAffectsOnlyLaterRaises) {
    Event<> e;
    int first = 0, second = 0;
    EventToken a, b;
    a = e.add([&] {
        ++first;
        e.remove(a); // unsubscribe first thing, as callers do
        e.remove(b);
    });
    b = e.add([&] { ++second; });
    e.raise();
    e.raise();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1) << "the raise in progress calls its snapshot";
    EXPECT_TRUE(e.empty());
}

TEST(Event, HandlersOfDestroyedComponentsAreSkipped) {
    auto rt = testing_support::makeRuntime();
    Event<int> e;
    auto& l = SceneObject::create("l").add<Listener>();
    e.add(&l, &Listener::on);
    destroy(l.sceneObject());
    rt->step();
    e.raise(3); // must not touch freed memory (ASan checks)
    // The dead handler still counts as an entry: raise passes over it, and size stays 1.
    EXPECT_EQ(e.size(), 1u);
}
