/*
 * Walks the active and kept scenes of a runtime and turns what it finds into JSON text. dump()
 * builds one tree: sceneOf() starts at the roots, addObject() goes down through the children and
 * files them all flat under their paths, and componentOf() lets a component describe its fields to
 * a JsonFields visitor. pathOf() works the other way, climbing from an object to its root, and
 * serves references. Both directions name their steps with stepName(), so the text of a reference
 * matches the key of the object it points to.
 */
#include "engine/inspect/Inspector.h"

#include "engine/core/Fields.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <typeinfo>

namespace engine::inspect {
namespace {

using nlohmann::json;

// Float precision, so that float noise never shows in a diff.
json numberOf(double value) {
    // JSON has no NaN or infinity, so they become null before snprintf can turn them into words.
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // Six significant digits: 0.1f arrives as about 0.100000001 and leaves as 0.1, while 1234567
    // leaves as 1234570.
    std::snprintf(text, sizeof text, "%.6g", value);
    double rounded = std::strtod(text, nullptr);
    return rounded == 0 ? 0.0 : rounded; // no "-0"
}

json vectorOf(vec3 v) {
    return json::array({numberOf(v.x), numberOf(v.y), numberOf(v.z)});
}

// The name of an object among its siblings: "Item", then "Item[1]", "Item[2]", …
std::string stepName(const SceneObject& object,
                     const std::vector<std::unique_ptr<SceneObject>>& siblings) {
    // Counts the same-named siblings that come before the object: in A, B, A the second A becomes
    // "A[1]". The number follows sibling order, so inserting or removing an earlier namesake
    // changes the path.
    int same = 0;
    for (auto& s : siblings) {
        if (s.get() == &object) break;
        same += s->name() == object.name();
    }
    return same == 0 ? object.name() : object.name() + "[" + std::to_string(same) + "]";
}

// Callers handle null first; here it would fail both casts and read as "?". A component gives the
// path of its object plus its type, such as "/App/Bar#Image".
std::string referenceText(RefTarget* target) {
    if (auto* object = dynamic_cast<SceneObject*>(target)) return pathOf(*object);
    if (auto* component = dynamic_cast<Component*>(target))
        return pathOf(component->sceneObject()) + "#" + typeName(*component);
    return "?";
}

// Builds the JSON of one component's fields.
class JsonFields final : public FieldVisitor {
public:
    // The root must outlive the visitor, which writes into it through the pointer. It stays at the
    // bottom of the stack as long as begin and end calls are balanced.
    explicit JsonFields(json& root) { _stack.push_back(&root); }

    void number(std::string_view name, double value, bool integral) override {
        // Integral values skip the six-digit rounding, so 1234567 stays 1234567.
        put(name, integral ? json(static_cast<long long>(value)) : numberOf(value));
    }
    void boolean(std::string_view name, bool value) override { put(name, value); }
    void text(std::string_view name, const std::string& value) override { put(name, value); }
    void enumeration(std::string_view name, long long value, std::string_view label) override {
        if (label.empty())
            put(name, value);
        else
            put(name, std::string(label));
    }
    void vector(std::string_view name, std::span<const float> values) override {
        json out = json::array();
        for (float v : values)
            out.push_back(numberOf(v));
        put(name, std::move(out));
    }
    void reference(std::string_view name, RefSlot& slot) override {
        RefTarget* target = slot.get();
        put(name, target ? json(referenceText(target)) : json(nullptr));
    }
    void subscribers(std::string_view name, SubscriberList& list) override {
        json out = json::array();
        for (auto& s : list.subscribers()) {
            json entry = json::object();
            // A bound handler whose target is gone shows null; a handler that was never bound to a
            // target shows "code".
            if (s.bound)
                entry["target"] = s.target ? json(referenceText(s.target)) : json(nullptr);
            else
                entry["target"] = "code";
            entry["call"] = s.call.empty() ? json(nullptr) : json(s.call);
            out.push_back(std::move(entry));
        }
        put(name, std::move(out));
    }
    void presence(std::string_view name, bool present) override {
        put(name, present ? json("set") : json(nullptr));
    }
    void beginList(std::string_view name) override { open(name, json::array()); }
    void endList() override { _stack.pop_back(); }
    void beginRecord(std::string_view name) override { open(name, json::object()); }
    void endRecord() override { _stack.pop_back(); }

private:
    // Adds to the innermost open container: an array ignores the name, an object uses it as the
    // key, and a repeated name overwrites. The result refers to the stored value, which open()
    // needs.
    json& put(std::string_view name, json value) {
        json& top = *_stack.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return top.back();
        }
        return top[std::string(name)] = std::move(value);
    }
    // The stacked pointers stay valid because, while a nested container is open, new entries go
    // only into it; the array that holds it cannot grow and move its elements.
    void open(std::string_view name, json empty) { _stack.push_back(&put(name, std::move(empty))); }

    std::vector<json*> _stack;
};

json componentOf(Component& component) {
    json out = json::object();
    out["type"] = typeName(component);
    out["enabled"] = component.enabled();
    out["live"] = component.isLive();
    json fields = json::object();
    JsonFields visitor(fields);
    component.visitFields(visitor);
    // Moved only after visitFields(), since the visitor writes into this local object.
    out["fields"] = std::move(fields);
    return out;
}

void addObject(json& objects, SceneObject& object, const std::string& path) {
    const Transform& t = object.transform();
    json out = json::object();
    out["active"] = object.activeFlag();
    out["live"] = object.isActiveInTree();
    out["tag"] = object.tag();
    out["layer"] = object.layer();
    out["position"] = vectorOf(t.position());
    out["localPosition"] = vectorOf(t.localPosition());
    out["rotation"] = vectorOf(t.euler());
    out["localRotation"] = vectorOf(t.localEuler());
    out["scale"] = vectorOf(t.worldScale());
    out["localScale"] = vectorOf(t.localScale());
    json components = json::array();
    for (auto& c : object.components())
        components.push_back(componentOf(*c));
    out["components"] = std::move(components);
    objects[path] = std::move(out);
    for (auto& child : object.children())
        addObject(objects, *child,
                  std::string(path).append("/").append(stepName(*child, object.children())));
}

json sceneOf(Scene& scene) {
    json objects = json::object();
    for (auto& root : scene.roots())
        addObject(objects, *root, std::string("/").append(stepName(*root, scene.roots())));
    return json{{"name", scene.name()}, {"buildIndex", scene.buildIndex()}, {"objects", objects}};
}

} // namespace

std::string pathOf(const SceneObject& object) {
    std::vector<std::string> steps;
    for (const SceneObject* o = &object; o; o = o->parent()) {
        // A root has no parent, so its siblings are the roots of its scene. An object with neither
        // parent nor scene goes by its plain name.
        const auto* siblings = o->parent()  ? &o->parent()->children()
                               : o->scene() ? &o->scene()->roots()
                                            : nullptr;
        steps.push_back(siblings ? stepName(*o, *siblings) : o->name());
    }
    std::string path;
    // The steps were gathered from the object upwards, so they are joined in reverse: Bar, App
    // gives "/App/Bar".
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        path.append("/").append(*it);
    return path;
}

std::string typeName(const Component& component) {
    const char* mangled = typeid(component).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. On failure
    // the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // The last name of a qualified name, outside any template arguments.
    int depth = 0;
    std::size_t start = 0;
    // Only a "::" outside angle brackets moves the start, so "engine::Slot<game::Item>" gives
    // "Slot<game::Item>" and not "Item>".
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>') --depth;
        if (depth == 0 && name.compare(i, 2, "::") == 0) start = i + 2;
    }
    return name.substr(start);
}

std::string dump(Runtime& runtime) {
    json out = json::object();
    out["frame"] = runtime.time().frameNumber;
    json scenes = json::object();
    scenes["active"] = sceneOf(runtime.scenes().activeScene());
    scenes["kept"] = sceneOf(runtime.scenes().persistentScene());
    out["scenes"] = std::move(scenes);
    return out.dump(2) + "\n";
}

} // namespace engine::inspect
