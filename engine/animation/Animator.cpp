/*
 * Plays a graph of states over animation clips and writes the blended pose to the transforms and
 * morph weights at and below its object. A single runtime hook calls advance on the enabled
 * animators once a frame. advance takes at most one transition, moves the clocks, lets weights and
 * accumulate sum the clips into _accum, has applyPose write and clear those sums, and calls the
 * clip events last. Parameters of every type are kept as floats in _values, written by the setters
 * and read by the transition conditions. The list of live animators and the hook flag are shared
 * without a lock, so all of this belongs on one thread.
 */
#include "engine/animation/Animator.h"

#include "engine/animation/MorphWeights.h"

#include "engine/animation/ClipEventReceiver.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace detail {

// Holds plain pointers that own nothing: onEnabled adds an animator, and onDisabled and the
// destructor take it out.
std::vector<Animator*>& liveAnimators() {
    static std::vector<Animator*> list;
    return list;
}

namespace {

// Set while the animation stage hook sits in a runtime; the hook's captured token clears it
// when the runtime drops its hooks, so a later runtime gets a hook of its own.
struct HookToken {
    explicit HookToken(bool* flag) : installed(flag) { *installed = true; }
    // Not copyable, since the end of any copy would clear the flag while the hook is still in
    // place.
    HookToken(const HookToken&) = delete;
    HookToken& operator=(const HookToken&) = delete;
    ~HookToken() { *installed = false; }
    bool* installed;
};
bool g_hookInstalled = false;
// Lives outside the hook so that its storage is reused from frame to frame. The pointers may be
// stale once a step is over.
std::vector<Animator*> g_stepping;

// Without a current runtime nothing is installed, and the next animator to be enabled tries again.
void ensureHook() {
    Runtime* runtime = Runtime::tryCurrent();
    if (!runtime || g_hookInstalled) return;
    // Held through a shared pointer because the hook may be copied; the flag falls only when the
    // last copy is gone.
    auto token = std::make_shared<HookToken>(&g_hookInstalled);
    runtime->addHook(Stage::Animation, [token] {
        // A snapshot: events may enable or disable animators.
        g_stepping = liveAnimators();
        const float dt = Runtime::current().time().frameTime;
        for (Animator* a : g_stepping) {
            auto& live = liveAnimators();
            // An event of an earlier animator may have disabled or destroyed this one, so its
            // address is looked up among the live ones before it is used.
            if (std::find(live.begin(), live.end(), a) != live.end()) a->advance(dt);
        }
    });
}

} // namespace
} // namespace detail

// The copy shares the controller and clips and goes on from the same playback state. Resolved
// targets and rest poses are not taken over, because they belong to the source's objects; the copy
// finds its own on its first frame.
Animator::Animator(const Animator& other)
    : BehaviourComponent<Animator>(other), _controller(other._controller), _clips(other._clips),
      _values(other._values), _state(other._state), _previous(other._previous), _fade(other._fade),
      _fadeDuration(other._fadeDuration) {}

Animator::~Animator() {
    std::erase(detail::liveAnimators(), this);
}

void Animator::onEnabled() {
    auto& live = detail::liveAnimators();
    // Enabling twice must not list an animator twice, or its clock would run at double speed.
    if (std::find(live.begin(), live.end(), this) == live.end()) live.push_back(this);
    detail::ensureHook();
}

void Animator::onDisabled() {
    std::erase(detail::liveAnimators(), this);
}

// Drops the old parameters and playback, so the next advance enters the new graph's initial state.
// Clips and resolved targets stay. A null controller leaves the animator idle.
void Animator::setController(std::shared_ptr<const StateGraph> controller) {
    _controller = std::move(controller);
    _values.clear();
    _state = {};
    _previous = {};
    if (!_controller) return;
    // A trigger starts unset whatever default it declares; the other types take theirs.
    for (auto& p : _controller->parameters)
        _values[p.name] = p.type == ParameterType::Trigger ? 0.0f : p.defaultValue;
}

void Animator::addClip(std::shared_ptr<const AnimationClip> clip) {
    // Null is refused here so that the lookup by name can use each entry unchecked.
    if (clip) _clips.push_back(std::move(clip));
}

// The first clip with the name wins, so a later one of the same name is never found here.
const AnimationClip* Animator::clip(const std::string& name) const {
    for (auto& c : _clips)
        if (c->name() == name) return c.get();
    return nullptr;
}

namespace {

bool typeFits(ParameterType declared, ParameterType used) {
    return declared == used;
}

} // namespace

// The shared body of the setters; it uses their `name` and returns from them. A name the
// controller does not declare with this very type changes nothing and is warned about once, as
// insert reports true only the first time. Values set before a controller is there are dropped in
// the same way.
#define ANIMATOR_SET(NAME, TYPE, VALUE)                                                            \
    const AnimatorParameter* p = _controller ? _controller->parameter(name) : nullptr;             \
    if (!p || !typeFits(p->type, TYPE)) {                                                          \
        if (_warned.insert("parameter:" + name).second)                                            \
            Log::warning("Animator on \"" + sceneObject().name() +                                 \
                         "\": no " NAME " parameter \"" + name + "\"");                            \
        return;                                                                                    \
    }                                                                                              \
    _values[name] = VALUE;

void Animator::setFloat(const std::string& name, float value) {
    ANIMATOR_SET("float", ParameterType::Float, value)
}
void Animator::setInteger(const std::string& name, int value) {
    // Kept as a float, which is exact for whole numbers up to 16,777,216.
    ANIMATOR_SET("integer", ParameterType::Int, static_cast<float>(value))
}
void Animator::setBool(const std::string& name, bool value) {
    ANIMATOR_SET("bool", ParameterType::Bool, value ? 1.0f : 0.0f)
}
void Animator::fireTrigger(const std::string& name) {
    // Stays set until a transition that uses it is taken or clearTrigger is called, so it may wait
    // over many frames.
    ANIMATOR_SET("trigger", ParameterType::Trigger, 1.0f)
}
void Animator::clearTrigger(const std::string& name) {
    ANIMATOR_SET("trigger", ParameterType::Trigger, 0.0f)
}
#undef ANIMATOR_SET

// An unknown name reads as 0, so a condition on it sees 0 or false.
float Animator::getFloat(const std::string& name) const {
    auto it = _values.find(name);
    return it == _values.end() ? 0.0f : it->second;
}
int Animator::getInteger(const std::string& name) const {
    return static_cast<int>(std::lround(getFloat(name)));
}
bool Animator::getBool(const std::string& name) const {
    return getFloat(name) != 0.0f;
}
bool Animator::hasParameter(const std::string& name) const {
    return _values.count(name) != 0;
}

void Animator::enter(const std::string& state) {
    _state = {};
    _state.name = state;
}

// Cuts to the state without a fade: clearing _previous also ends a fade under way. With an unknown
// state it returns false and playback goes on untouched.
bool Animator::play(const std::string& state) {
    if (!_controller || !_controller->state(state)) return false;
    enter(state);
    _previous = {};
    return true;
}

// All conditions must hold, and an empty list does. A trigger is only read here; advance resets it
// once the transition is taken.
bool Animator::conditionsHold(const AnimatorTransition& t) const {
    for (auto& c : t.conditions) {
        const float v = getFloat(c.parameter);
        bool ok = false;
        switch (c.mode) {
        case ConditionMode::Trigger:
        case ConditionMode::If:
            ok = v != 0;
            break;
        case ConditionMode::IfNot:
            ok = v == 0;
            break;
        case ConditionMode::Equals:
            // Both sides are rounded to whole numbers, which suits integers stored as floats: 2.9
            // equals 3 here.
            ok = std::lround(v) == std::lround(c.value);
            break;
        case ConditionMode::NotEqual:
            ok = std::lround(v) != std::lround(c.value);
            break;
        case ConditionMode::Greater:
            ok = v > c.value;
            break;
        case ConditionMode::Less:
            ok = v < c.value;
            break;
        }
        if (!ok) return false;
    }
    return true;
}

// Lists the clips of a state with their shares. A plain state gives its one clip at 1. In a
// one-dimensional blend a clip that cannot be found is left out and its share is not handed on, so
// applyPose fills that part with the rest pose.
void Animator::weights(const AnimatorState& state,
                       std::vector<std::pair<const AnimationClip*, float>>& out) const {
    out.clear();
    if (state.blend.empty()) {
        if (const AnimationClip* c = clip(state.clip)) out.push_back({c, 1.0f});
        return;
    }
    const bool twoD = !state.blendY.empty();
    const vec2 at(getFloat(state.blendX), twoD ? getFloat(state.blendY) : 0.0f);
    if (!twoD) {
        // Linear between the two neighbouring thresholds; clamped at the ends.
        std::vector<const BlendPoint*> points;
        for (auto& p : state.blend)
            points.push_back(&p);
        // Sorted through pointers, so the points may be declared in any order and the shared graph
        // is not changed.
        std::sort(points.begin(), points.end(),
                  [](auto* a, auto* b) { return a->position.x < b->position.x; });
        auto add = [&](const BlendPoint* p, float w) {
            if (const AnimationClip* c = clip(p->clip); c && w > 0) out.push_back({c, w});
        };
        if (at.x <= points.front()->position.x) return add(points.front(), 1);
        if (at.x >= points.back()->position.x) return add(points.back(), 1);
        // With thresholds 0, 1 and 3 and a parameter of 1.5, the pair 1 and 3 is found and u is
        // 0.5 / 2 = 0.25, so the clips get 0.75 and 0.25.
        for (std::size_t i = 1; i < points.size(); ++i)
            if (at.x <= points[i]->position.x) {
                float span = points[i]->position.x - points[i - 1]->position.x;
                // Guards the division when two thresholds are equal.
                float u = span > 0 ? (at.x - points[i - 1]->position.x) / span : 1;
                add(points[i - 1], 1 - u);
                add(points[i], u);
                return;
            }
        return;
    }
    // 2D: inverse squared distance; a point hit exactly takes it all.
    float total = 0;
    for (auto& p : state.blend) {
        const AnimationClip* c = clip(p.clip);
        if (!c) continue;
        const vec2 d = at - p.position;
        const float d2 = glm::dot(d, d);
        // Closer than 0.0001 the inverse would grow out of hand. assign also discards the points
        // already collected.
        if (d2 < 1e-8f) {
            out.assign(1, {c, 1.0f});
            return;
        }
        out.push_back({c, 1.0f / d2});
        total += 1.0f / d2;
    }
    // Scales the shares to a sum of 1: points at distances 1 and 2 weigh 1 and 0.25, which become
    // 0.8 and 0.2. Unknown clips were skipped before the total, so the others take over their
    // share.
    for (auto& [c, w] : out)
        w /= total;
}

// Turns a state's running time into a time within the clip: 5 s in a looping 2 s clip is 1 s, and
// without looping it stays at 2 s. Times below zero are held at 0, and a clip without length
// returns early because fmod by 0 is not a number.
float Animator::clipTime(const AnimationClip& clip, float time, bool loop) const {
    const float d = clip.duration();
    if (d <= 0) return 0;
    if (loop) return std::fmod(std::max(0.0f, time), d);
    return std::clamp(time, 0.0f, d);
}

// Finds the object at a channel's path and returns its index in _targets, or -1. The result is
// cached by path, misses included, so the children are walked once and channels with the same path
// share one target. A target whose object has since gone also gives -1.
int Animator::targetOf(const ClipChannel& channel) {
    if (auto it = _targetIndex.find(channel.path); it != _targetIndex.end()) {
        const int i = it->second;
        return i >= 0 && _targets[static_cast<std::size_t>(i)].object ? i : -1;
    }
    const SceneObject* o = &sceneObject();
    for (int index : channel.path) {
        if (index < 0 || static_cast<std::size_t>(index) >= o->children().size()) {
            o = nullptr;
            break;
        }
        o = o->children()[static_cast<std::size_t>(index)].get();
    }
    int i = -1;
    if (o) {
        auto& t = o->transform();
        // The pose the object has at this moment becomes its rest pose, so it must be resolved
        // before this animator first moves it.
        _targets.push_back({Ref<SceneObject>(const_cast<SceneObject*>(o)),
                            {t.localPosition(), t.localRotation(), t.localScale()}});
        i = static_cast<int>(_targets.size()) - 1;
    }
    _targetIndex[channel.path] = i;
    return i;
}

// Adds one clip's samples, times its weight, to the sums of its targets, and keeps a separate
// total weight for each part. Nothing in the scene moves until applyPose.
void Animator::accumulate(const AnimationClip& clip, float time, float weight) {
    for (auto& channel : clip.channels()) {
        const int i = targetOf(channel);
        if (i < 0) continue;
        // targetOf may just have added a target, so the sums are grown before a reference into
        // them is taken.
        if (_accum.size() < _targets.size()) _accum.resize(_targets.size());
        Accum& a = _accum[static_cast<std::size_t>(i)];
        const vec4 v = AnimationClip::sample(channel, time);
        switch (channel.property) {
        case ClipProperty::Translation:
            a.translation += vec3(v) * weight, a.wt += weight;
            break;
        case ClipProperty::Scale:
            a.scale += vec3(v) * weight, a.ws += weight;
            break;
        case ClipProperty::Rotation: {
            vec4 q = v;
            // q and -q are the same rotation; without the flip, two nearly equal rotations of
            // opposite sign would cancel out in the sum.
            if (glm::dot(a.rotation, q) < 0) q = -q;
            a.rotation += q * weight, a.wr += weight;
            break;
        }
        case ClipProperty::Weights: {
            // Keeps a negative or absurdly large index from being used as an array size.
            if (channel.firstWeight < 0 || channel.firstWeight > 1 << 16) break;
            const auto first = static_cast<std::size_t>(channel.firstWeight);
            // Grown to hold this channel's four weights: firstWeight 4 needs 8 entries and fills 4
            // to 7. New entries start at zero.
            if (a.morph.size() < first + 4) a.morph.resize(first + 4), a.wm.resize(first + 4);
            for (std::size_t k = 0; k < 4; ++k)
                a.morph[first + k] += v[static_cast<int>(k)] * weight, a.wm[first + k] += weight;
            break;
        }
        }
    }
}

namespace {

// Keeps the morph arrays' storage, so that a frame like the last allocates nothing.
template <class A> void clear(A& a) {
    a.translation = a.scale = vec3(0);
    a.rotation = vec4(0);
    a.wt = a.wr = a.ws = 0;
    std::fill(a.morph.begin(), a.morph.end(), 0.0f);
    std::fill(a.wm.begin(), a.wm.end(), 0.0f);
}

} // namespace

// Writes the sums to the objects and clears them for the next frame. A part that no clip touched
// is not written, so other code may move it.
void Animator::applyPose() {
    _accum.resize(_targets.size());
    for (std::size_t i = 0; i < _targets.size(); ++i) {
        Accum& a = _accum[i];
        SceneObject* o = _targets[i].object.get();
        if (o && std::any_of(a.wm.begin(), a.wm.end(), [](float w) { return w > 0; })) {
            if (auto* morph = o->get<MorphWeights>()) {
                const int count = morph->morphTargetCount();
                for (int k = 0; k < count && static_cast<std::size_t>(k) < a.morph.size(); ++k) {
                    const auto at = static_cast<std::size_t>(k);
                    if (a.wm[at] <= 0) continue;
                    // The share the clips leave open goes to the default weight: a sum of 0.6 at
                    // total weight 0.75 with a default of 0.2 gives 0.6 + 0.2 * 0.25 = 0.65.
                    morph->setMorphWeight(k, a.morph[at] + morph->defaultMorphWeight(k) *
                                                               std::max(0.0f, 1 - a.wm[at]));
                }
            }
        }
        // The sums are cleared on this way out too, or they would leak into the next frame.
        if (!o || (a.wt <= 0 && a.wr <= 0 && a.ws <= 0)) {
            clear(a);
            continue;
        }
        // What the clips leave unweighted keeps the rest pose.
        const PoseValue& rest = _targets[i].rest;
        Transform& t = o->transform();
        if (a.wt > 0)
            t.setLocalPosition(a.translation + rest.translation * std::max(0.0f, 1 - a.wt));
        if (a.ws > 0) t.setLocalScale(a.scale + rest.scale * std::max(0.0f, 1 - a.ws));
        if (a.wr > 0) {
            vec4 r(rest.rotation.x, rest.rotation.y, rest.rotation.z, rest.rotation.w);
            // Brought to the same sign as the sum, for the same reason as between clips.
            if (glm::dot(a.rotation, r) < 0) r = -r;
            vec4 q = a.rotation + r * std::max(0.0f, 1 - a.wr);
            // The sums are stored x, y, z, w, while the quat constructor takes w first.
            t.setLocalRotation(quat(q.w, q.x, q.y, q.z));
        }
        clear(a);
    }
}

void Animator::advance(float seconds) {
    if (!_controller || _controller->states.empty()) return;
    // True on the first frame, after a change of controller, and when the graph does not know the
    // current state.
    if (_state.name.empty() || !_controller->state(_state.name))
        enter(_controller->initial.empty() ? _controller->states.front().name
                                           : _controller->initial);

    std::vector<std::pair<const AnimationClip*, float>> w;
    for (auto& t : _controller->transitions) {
        // An empty `from` means any state. Such a transition is skipped while its target is
        // already playing, or it would restart that state again and again.
        if (t.from.empty() ? t.to == _state.name : t.from != _state.name) continue;
        if (t.exitTime < 0 && t.conditions.empty()) continue;
        // The exit time is a fraction of the state's longest weighted clip: 0.75 of a 2 s clip
        // allows leaving from 1.5 s on. The state's time is not wrapped, so values above 1 count
        // loops. Without a clip of some length this way out stays shut.
        if (t.exitTime >= 0) {
            weights(*_controller->state(_state.name), w);
            float d = 0;
            for (auto& [c, weight] : w)
                d = std::max(d, c->duration());
            if (d <= 0 || _state.time / d < t.exitTime) continue;
        }
        if (!conditionsHold(t)) continue;
        // Triggers are used up only now that every condition holds, so one that waits for another
        // condition stays set.
        for (auto& c : t.conditions)
            if (c.mode == ConditionMode::Trigger) _values[c.parameter] = 0;
        // Copied before enter resets the state, so the old clips keep running from where they were
        // during the fade. The first transition that fits, in the graph's order, is taken, and
        // only one a frame.
        _previous = _state;
        enter(t.to);
        _fade = 0;
        _fadeDuration = t.duration;
        if (_fadeDuration <= 0) _previous = {};
        break;
    }

    const AnimatorState& current = *_controller->state(_state.name);
    _state.previousTime = _state.time;
    _state.time += seconds * current.speed;
    const AnimatorState* before = inTransition() ? _controller->state(_previous.name) : nullptr;
    if (before) {
        _previous.previousTime = _previous.time;
        _previous.time += seconds * before->speed;
        _fade += seconds;
        // Once the fade is over the old state drops out in this same frame and the new one gets
        // the full weight.
        if (_fade >= _fadeDuration) before = nullptr, _previous = {};
    }

    // A state to fade from is left only while _fade is below _fadeDuration, so the division is
    // never by zero. After 0.1 s of a 0.4 s fade the new state has 0.25 and the old one 0.75.
    const float mix = before ? std::clamp(_fade / _fadeDuration, 0.0f, 1.0f) : 1.0f;
    weights(current, w);
    for (auto& [c, weight] : w)
        accumulate(*c, clipTime(*c, _state.time, current.loop), weight * mix);
    if (before) {
        weights(*before, w);
        for (auto& [c, weight] : w)
            accumulate(*c, clipTime(*c, _previous.time, before->loop), weight * (1 - mix));
    }
    applyPose();
    // Events may call play or set another controller, so they work from a copy, taken while the
    // fresh mark is still set. They come after applyPose and see this frame's pose.
    Playing passed = _state;
    _state.fresh = false;
    fireEvents(passed);
}

void Animator::fireEvents(const Playing& playing) {
    const AnimatorState* state = _controller->state(playing.name);
    if (!state || _controller->events.empty()) return;
    std::vector<std::pair<const AnimationClip*, float>> w;
    weights(*state, w);
    if (w.empty()) return;
    // A blend calls the events of its strongest clip only.
    const AnimationClip* clip = std::max_element(w.begin(), w.end(), [](auto& a, auto& b) {
                                    return a.second < b.second;
                                })->first;
    const float d = clip->duration();
    // An event is due when its time lies after `from` and not after `to`, so no event falls into
    // two frames. A state just entered starts slightly below 0, or an event at time 0 would be
    // missed.
    const float from = playing.fresh ? -1e-6f : playing.previousTime, to = playing.time;
    std::vector<ClipEventReceiver*> receivers;
    for (auto& c : sceneObject().components())
        if (auto* r = dynamic_cast<ClipEventReceiver*>(c.get())) receivers.push_back(r);
    for (auto& e : _controller->events) {
        if (e.clip != clip->name()) continue;
        long passes = 0;
        // Looping counts how often the event's time was passed: in a 2 s clip with an event at
        // 0.5, going from 2.4 to 2.6 gives floor(1.05) - floor(0.95) = 1. Without looping the
        // event can come once, and one placed beyond the clip's end does not come.
        if (state->loop && d > 0)
            passes =
                static_cast<long>(std::floor((to - e.time) / d) - std::floor((from - e.time) / d));
        else
            passes = (from < e.time && e.time <= std::min(to, d)) ? 1 : 0;
        passes =
            std::clamp(passes, 0L, 64L); // a huge step calls a short clip's event at most so often
        for (long k = 0; k < passes; ++k) {
            // Every receiver is offered the event, because the call stands before the || and is
            // not cut short once one has handled it.
            bool handled = false;
            ClipEvent event{e.method, e.clip, e.time};
            for (auto* r : receivers)
                handled = r->callClipEvent(event) || handled;
            if (!handled && _warned.insert("method:" + e.method).second)
                Log::warning("Animator on \"" + sceneObject().name() + "\": clip \"" + e.clip +
                             "\" calls \"" + e.method + "\", which no component offers");
        }
    }
}

// Poses the object from one clip at full weight, without a controller, without looping and without
// events. The state's clock is left alone, so a running controller writes over this pose in its
// next advance. Returns false for an unknown clip.
bool Animator::poseAt(const std::string& name, float seconds) {
    const AnimationClip* c = clip(name);
    if (!c) return false;
    accumulate(*c, std::clamp(seconds, 0.0f, c->duration()), 1.0f);
    applyPose();
    return true;
}

} // namespace engine
