/*
 * Runs the tweens that scale, move and rotate start. A start captures the object's current value
 * in a shared state and passes it to begin(), which appends it to one list and makes sure an
 * Animation hook exists; the hook calls advanceAll() each frame until the list is empty. The Tween
 * handle and the list share the state, so stopping only sets `ended`, and the next pass drops the
 * entry.
 */
#include "engine/tween/Tween.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/ValueTween.h"

#include <cassert>
#include <variant>
#include <vector>

namespace engine {

namespace detail {

struct TweenState {
    enum class Target { LocalScale, Position, Rotation };
    Ref<SceneObject> object;
    Target target;
    // Must match `target`: the vec3 alternative for scale and position, the quat one for rotation.
    // On a mismatch std::get throws.
    std::variant<ValueTween<vec3>, ValueTween<quat>> value;
    std::function<void()> done;
    int startFrame = 0;
    bool ended = false;

    // False once the tween has ended.
    bool advance(float seconds) {
        SceneObject* o = object.get();
        if (!o) return false; // its object is gone: end without a word
        Transform& t = o->transform();
        switch (target) {
        case Target::LocalScale:
            t.setLocalScale(std::get<0>(value).advance(seconds));
            break;
        case Target::Position:
            t.setPosition(std::get<0>(value).advance(seconds));
            break;
        case Target::Rotation:
            t.setRotation(std::get<1>(value).advance(seconds));
            break;
        }
        // Tested after the write, so the last advance has already put the exact target value on
        // the object.
        return !std::visit([](auto& v) { return v.done(); }, value);
    }
};

} // namespace detail

namespace {

// The running tweens of the current runtime and the animation hook that advances them. The hook
// holds `alive`: once the runtime that ran it is gone, the weak copy here expires.
struct Tweens {
    std::vector<std::shared_ptr<detail::TweenState>> running;
    std::weak_ptr<int> hookAlive;
    int hook = 0;
};

Tweens& tweens() {
    static Tweens t;
    return t;
}

void advanceAll() {
    Tweens& all = tweens();
    const int frame = Time::frameNumber();
    const float dt = Time::frameTime();
    // Tweens started by completions run from the next frame: only those present now advance.
    const std::size_t n = all.running.size();
    // Completions run only after the loop and the erase: one that starts a tween appends to
    // `running`, which could reallocate it under the loop's reference.
    std::vector<std::function<void()>> completions;
    for (std::size_t i = 0; i < n; ++i) {
        auto& s = all.running[i];
        // A 0.05 s tween started in frame 10, at 0.02 s a frame, stands at 0.02 in frame 11, 0.04
        // in frame 12 and ends in frame 13.
        if (s->ended || s->startFrame >= frame) continue;
        if (!s->advance(dt)) {
            // advance() also returns false when the object is gone; only a tween that reached its
            // target gets its completion.
            bool reached = s->object.get() != nullptr;
            s->ended = true;
            if (reached && s->done) completions.push_back(std::move(s->done));
        }
    }
    std::erase_if(all.running, [](const auto& s) { return s->ended; });
    for (auto& done : completions)
        done();
    // Checked after the completions, so a chained tween keeps the hook. The reset makes the next
    // begin() add a new one.
    if (all.running.empty() && !all.hookAlive.expired()) {
        Runtime::current().removeHook(all.hook);
        all.hookAlive.reset();
    }
}

} // namespace

Tween Tween::begin(std::shared_ptr<detail::TweenState> state) {
    Runtime& rt = Runtime::current();
    Tweens& all = tweens();
    if (all.hookAlive.expired()) {
        // First tween of this runtime (or since the last one ended): hook into the animation stage.
        auto alive = std::make_shared<int>(0);
        // Entries left over from a runtime that is gone would otherwise advance in this one.
        all.running.clear();
        all.hookAlive = alive;
        all.hook = rt.addHook(Stage::Animation, [alive] { advanceAll(); });
    }
    state->startFrame = rt.time().frameNumber;
    all.running.push_back(state);
    return Tween(std::move(state));
}

Tween Tween::scale(SceneObject& object, vec3 localScale, float seconds, Ease curve) {
    using S = detail::TweenState;
    return begin(std::make_shared<S>(
        S{Ref<SceneObject>(object),
          S::Target::LocalScale,
          ValueTween<vec3>(object.transform().localScale(), localScale, seconds, curve),
          {}}));
}

Tween Tween::move(SceneObject& object, vec3 position, float seconds, Ease curve) {
    using S = detail::TweenState;
    return begin(std::make_shared<S>(
        S{Ref<SceneObject>(object),
          S::Target::Position,
          ValueTween<vec3>(object.transform().position(), position, seconds, curve),
          {}}));
}

Tween Tween::rotate(SceneObject& object, quat rotation, float seconds, Ease curve) {
    using S = detail::TweenState;
    // The target is normalized because slerp needs unit quaternions, and the last advance writes
    // it as it stands.
    return begin(std::make_shared<S>(S{
        Ref<SceneObject>(object),
        S::Target::Rotation,
        ValueTween<quat>(object.transform().rotation(), math::normalize(rotation), seconds, curve),
        {}}));
}

bool Tween::isPlaying() const {
    return _state && !_state->ended && _state->object.get() != nullptr;
}

void Tween::stop() {
    if (_state) _state->ended = true;
}

// Replaces an earlier callback and does nothing on an ended tween. Even a zero-length tween first
// advances in a later frame, so chaining this onto the start is in time.
Tween& Tween::onComplete(std::function<void()> done) {
    if (_state && !_state->ended) _state->done = std::move(done);
    return *this;
}

// Only flags the entries and leaves the list's size alone, so a completion may call it too.
int Tween::stopAll(const SceneObject& object) {
    int stopped = 0;
    for (auto& s : tweens().running)
        if (!s->ended && s->object.get() == &object) {
            s->ended = true;
            ++stopped;
        }
    return stopped;
}

int Tween::playingCount() {
    int n = 0;
    // After a runtime is gone its entries stay listed until the next begin(); they don't count.
    if (tweens().hookAlive.expired()) return 0;
    for (auto& s : tweens().running)
        if (!s->ended && s->object.get()) ++n;
    return n;
}

} // namespace engine
