/*
 * Turns the JSON description of an animation state machine into a StateGraph and looks up its
 * states and parameters by name. Parsing runs in dependency order: parameters, states, the initial
 * state, transitions, then events, so a name is checked against what has already been read. The
 * first problem ends parsing, and the half-built graph is dropped. A graph can also be built
 * straight from a list of clip names, without JSON.
 */
#include "engine/animation/StateGraph.h"

#include <nlohmann/json.hpp>

namespace engine {

// Linear search in which the first match wins if names repeat. The pointer points into the states
// vector, so adding states or destroying the graph invalidates it.
const AnimatorState* StateGraph::state(const std::string& name) const {
    for (auto& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

const AnimatorParameter* StateGraph::parameter(const std::string& name) const {
    for (auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

StateGraph StateGraph::playAll(const std::vector<std::string>& clips) {
    StateGraph c;
    // The clip name doubles as the state name, so a state can be selected by its clip. The blend
    // fields stay empty, speed is 1 and looping is on; initial stays empty, which means the first
    // state.
    for (auto& clip : clips)
        c.states.push_back({clip, clip, {}, {}, {}, 1, true});
    return c;
}

namespace {

using nlohmann::json;

std::optional<ParameterType> parameterType(const std::string& s) {
    if (s == "float") return ParameterType::Float;
    if (s == "int") return ParameterType::Int;
    if (s == "bool") return ParameterType::Bool;
    if (s == "trigger") return ParameterType::Trigger;
    return std::nullopt;
}

std::optional<ConditionMode> conditionMode(const std::string& s) {
    if (s == "trigger") return ConditionMode::Trigger;
    if (s == "true") return ConditionMode::If;
    if (s == "false") return ConditionMode::IfNot;
    if (s == "equals") return ConditionMode::Equals;
    if (s == "notEqual") return ConditionMode::NotEqual;
    if (s == "greater") return ConditionMode::Greater;
    if (s == "less") return ConditionMode::Less;
    return std::nullopt;
}

} // namespace

std::optional<StateGraph> StateGraph::fromJson(const std::string& text, std::string* error) {
    // Shared exit for failures: error may be null, and on success it is left untouched.
    auto fail = [&](std::string why) -> std::optional<StateGraph> {
        if (error) *error = "animator: " + std::move(why);
        return std::nullopt;
    };
    // With exceptions turned off here, malformed text gives a discarded value, which the next line
    // rejects together with arrays and bare values.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
    StateGraph c;
    // Inside this block, at() throws on a missing key and value() falls back to its default, but a
    // present value of the wrong type throws in both. The handler below turns these into an
    // ordinary failure.
    try {
        for (auto& p : j.value("parameters", json::array())) {
            auto type = parameterType(p.at("type").get<std::string>());
            if (!type) return fail("parameter type must be float, int, bool or trigger");
            c.parameters.push_back(
                {p.at("name").get<std::string>(), *type, p.value("default", 0.0f)});
        }
        for (auto& s : j.value("states", json::array())) {
            AnimatorState state;
            state.name = s.at("name").get<std::string>();
            state.clip = s.value("clip", "");
            state.speed = s.value("speed", 1.0f);
            state.loop = s.value("loop", true);
            if (s.contains("blend")) {
                auto& b = s["blend"];
                state.blendX = b.at("x").get<std::string>();
                state.blendY = b.value("y", "");
                for (auto& point : b.at("clips")) {
                    BlendPoint bp;
                    bp.clip = point.at("clip").get<std::string>();
                    // A point is a number or an array: 0.5 and [0.5] both give (0.5, 0), while
                    // [0.5, 1] gives (0.5, 1). An empty array throws and fails the parse.
                    auto& at = point.at("at");
                    if (at.is_number())
                        bp.position = {at.get<float>(), 0};
                    else
                        bp.position = {at.at(0).get<float>(),
                                       at.size() > 1 ? at.at(1).get<float>() : 0};
                    state.blend.push_back(bp);
                }
                // Blend parameters must already be declared as floats. An empty name is skipped,
                // which lets a 1D blend leave out y.
                for (auto* name : {&state.blendX, &state.blendY})
                    if (!name->empty() &&
                        (!c.parameter(*name) || c.parameter(*name)->type != ParameterType::Float))
                        return fail("state \"" + state.name + "\" blends by \"" + *name +
                                    "\", which is no float parameter");
            }
            if (state.clip.empty() && state.blend.empty())
                return fail("state \"" + state.name + "\" has neither a clip nor a blend");
            c.states.push_back(std::move(state));
        }
        // Checked after the state loop, since the initial state may be any of them.
        c.initial = j.value("initial", "");
        if (!c.initial.empty() && !c.state(c.initial))
            return fail("initial state \"" + c.initial + "\" is not declared");
        for (auto& t : j.value("transitions", json::array())) {
            AnimatorTransition tr;
            tr.from = t.value("from", "");
            // "*", an empty string and a missing key all end up as the empty name that stands for
            // any state.
            if (tr.from == "*") tr.from.clear();
            tr.to = t.at("to").get<std::string>();
            // Negative durations become 0, so -0.5 means no cross-fade time.
            tr.duration = std::max(0.0f, t.value("duration", 0.1f));
            // An explicit null counts as absent; both give -1, meaning no exit time. Reading null
            // as a float would throw.
            tr.exitTime = t.contains("exitTime") && !t["exitTime"].is_null()
                              ? t["exitTime"].get<float>()
                              : -1.0f;
            if ((!tr.from.empty() && !c.state(tr.from)) || !c.state(tr.to))
                return fail("transition " + tr.from + " -> " + tr.to + " names an unknown state");
            for (auto& cond : t.value("conditions", json::array())) {
                TransitionCondition tc;
                tc.parameter = cond.at("parameter").get<std::string>();
                auto mode = conditionMode(cond.at("mode").get<std::string>());
                if (!mode) return fail("unknown condition mode in " + tr.from + " -> " + tr.to);
                tc.mode = *mode;
                tc.value = cond.value("value", 0.0f);
                if (!c.parameter(tc.parameter))
                    return fail("condition on undeclared parameter \"" + tc.parameter + "\"");
                tr.conditions.push_back(tc);
            }
            c.transitions.push_back(std::move(tr));
        }
        for (auto& e : j.value("events", json::array()))
            c.events.push_back({e.at("clip").get<std::string>(), e.at("time").get<float>(),
                                e.at("method").get<std::string>()});
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    // An empty initial name means the first state, so a graph needs at least one.
    if (c.states.empty()) return fail("no states");
    return c;
}

} // namespace engine
