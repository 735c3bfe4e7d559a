#pragma once
// The registry of callable operations: a component type's public methods by name, each taking
// nothing, a number, a bool or a text. Button bindings, scripted runs and animation events all
// call through it, so an operation is named once ("DownloadAssetMarker.GetAPIData").
//
//     // in DownloadAssetMarker.cpp
//     const auto registered = engine::operationsOf<DownloadAssetMarker>("DownloadAssetMarker")
//                                 .add("GetAPIData", &DownloadAssetMarker::GetAPIData);
//
//     engine::bind(start.onClick, markers, "GetAPIData"); // the button calls it
#include "engine/core/Component.h"
#include "engine/core/Event.h"

#include <cassert>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

enum class ArgumentKind { None, Number, Bool, Text };
// Nothing, a number, a bool or a text: what an operation is called with.
using Argument = std::variant<std::monostate, double, bool, std::string>;

struct Operation {
    std::string type;
    std::string method;
    ArgumentKind argument = ArgumentKind::None;
    std::function<bool(const Component&)> accepts; // the component is of `type`
    std::function<void(Component&, const Argument&)> call;

    std::string name() const { return type + "." + method; }
    // The argument this operation takes, read from script text ("", "0.5", "true", "VR Mode");
    // nullopt with `error` set when the text does not fit.
    std::optional<Argument> parseArgument(std::string_view text, std::string& error) const;
};

class Operations {
public:
    // Registered once per type and method; a second registration replaces the first.
    static void add(Operation operation);
    static const Operation* find(std::string_view type, std::string_view method);
    // The first registered operation named `method` that takes `component`.
    static const Operation* findFor(const Component& component, std::string_view method);
    static bool hasType(std::string_view type);
    // Methods registered for `type`, in registration order.
    static std::vector<std::string> methodsOf(std::string_view type);

    // Calls `operation` on `target`; false (nothing called) when the argument's kind is not the
    // one the operation takes or the target is not of its type.
    static bool call(const Operation& operation, Component& target, const Argument& argument);
};

// Registers the operations of T under `type`.
template <class T> class OperationsOf {
public:
    explicit OperationsOf(std::string type) : _type(std::move(type)) {}

    OperationsOf& add(std::string method, void (T::*fn)()) {
        return put(std::move(method), ArgumentKind::None,
                   [fn](T& t, const Argument&) { (t.*fn)(); });
    }
    template <class N>
    requires(std::is_arithmetic_v<N> &&
             !std::same_as<N, bool>) OperationsOf& add(std::string method, void (T::*fn)(N)) {
        return put(std::move(method), ArgumentKind::Number,
                   [fn](T& t, const Argument& a) { (t.*fn)(static_cast<N>(std::get<double>(a))); });
    }
    OperationsOf& add(std::string method, void (T::*fn)(bool)) {
        return put(std::move(method), ArgumentKind::Bool,
                   [fn](T& t, const Argument& a) { (t.*fn)(std::get<bool>(a)); });
    }
    OperationsOf& add(std::string method, void (T::*fn)(const std::string&)) {
        return put(std::move(method), ArgumentKind::Text,
                   [fn](T& t, const Argument& a) { (t.*fn)(std::get<std::string>(a)); });
    }
    OperationsOf& add(std::string method, void (T::*fn)(std::string)) {
        return put(std::move(method), ArgumentKind::Text,
                   [fn](T& t, const Argument& a) { (t.*fn)(std::get<std::string>(a)); });
    }

private:
    template <class F> OperationsOf& put(std::string method, ArgumentKind kind, F call) {
        Operation op;
        op.type = _type;
        op.method = std::move(method);
        op.argument = kind;
        op.accepts = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        op.call = [call](Component& c, const Argument& a) { call(static_cast<T&>(c), a); };
        Operations::add(std::move(op));
        return *this;
    }
    std::string _type;
};

template <class T> OperationsOf<T> operationsOf(std::string type) {
    return OperationsOf<T>(std::move(type));
}

// Binds `event` to `operation` on `target` with a fixed argument, as a button is bound to what
// it does: the handler is named in dumps and follows its target into copies.
template <class... Args>
EventToken bind(Event<Args...>& event, Component& target, const Operation& operation,
                Argument argument = {}) {
    const Operation* op = &operation; // registered operations live as long as the program
    return event.bind(target, op->name(), [op, argument](RefTarget& t, Args...) {
        Operations::call(*op, static_cast<Component&>(t), argument);
    });
}

// The same by method name, looked up for the target's type; the method must be registered.
template <class... Args>
EventToken bind(Event<Args...>& event, Component& target, std::string_view method,
                Argument argument = {}) {
    const Operation* op = Operations::findFor(target, method);
    assert(op && "engine::bind: no operation of that name is registered for the target's type");
    if (!op) return {};
    return bind(event, target, *op, std::move(argument));
}

} // namespace engine
