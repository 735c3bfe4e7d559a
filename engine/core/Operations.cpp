/*
 * Keeps the program's registered operations in one list, and finds them, parses their arguments
 * and calls them. Lookups walk the list in order and return pointers into it, or null when nothing
 * matches. A caller that starts from text takes the operation from find(), turns the text into the
 * variant it needs with parseArgument(), and passes both to call(), which checks component and
 * argument before invoking it.
 */
#include "engine/core/Operations.h"

#include "engine/core/Log.h"

#include <charconv>
#include <cmath>
#include <deque>

namespace engine {
namespace {

// A deque keeps every Operation at its address: bindings hold pointers to them.
std::deque<Operation>& registry() {
    // Created on first use, so registrations made by static initialisers in other files work in
    // whatever order those run.
    static std::deque<Operation> operations;
    return operations;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Built in place: a variant moved into an optional trips a false maybe-uninitialized warning.
template <class T, class... A> std::optional<Argument> argumentOf(A&&... args) {
    return std::optional<Argument>(std::in_place, std::in_place_type<T>, std::forward<A>(args)...);
}

// The variant must hold the exact alternative; a bool is not accepted as a number.
bool kindMatches(ArgumentKind kind, const Argument& argument) {
    switch (kind) {
    case ArgumentKind::None:
        return std::holds_alternative<std::monostate>(argument);
    case ArgumentKind::Number:
        return std::holds_alternative<double>(argument);
    case ArgumentKind::Bool:
        return std::holds_alternative<bool>(argument);
    case ArgumentKind::Text:
        return std::holds_alternative<std::string>(argument);
    }
    return false;
}

} // namespace

std::optional<Argument> Operation::parseArgument(std::string_view text, std::string& error) const {
    text = trim(text);
    switch (argument) {
    case ArgumentKind::None:
        if (text.empty()) return argumentOf<std::monostate>();
        error = name() + " takes no argument, got '" + std::string(text) + "'";
        return std::nullopt;
    case ArgumentKind::Number: {
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be one finite number: '0.5x' stops early and is refused, and so are
        // 'inf' and 'nan', which from_chars itself accepts.
        if (!text.empty() && ec == std::errc() && end == text.data() + text.size() &&
            std::isfinite(value))
            return argumentOf<double>(value);
        error = name() + " takes a number, got '" + std::string(text) + "'";
        return std::nullopt;
    }
    case ArgumentKind::Bool:
        if (text == "true") return argumentOf<bool>(true);
        if (text == "false") return argumentOf<bool>(false);
        error = name() + " takes true or false, got '" + std::string(text) + "'";
        return std::nullopt;
    case ArgumentKind::Text:
        // The trim above means a text of blanks alone is refused too.
        if (!text.empty()) return argumentOf<std::string>(text);
        error = name() + " takes a text";
        return std::nullopt;
    }
    return std::nullopt;
}

void Operations::add(Operation operation) {
    for (auto& op : registry())
        if (op.type == operation.type && op.method == operation.method) {
            // Assigned in place, so pointers handed out earlier now reach the new operation.
            op = std::move(operation);
            return;
        }
    registry().push_back(std::move(operation));
}

const Operation* Operations::find(std::string_view type, std::string_view method) {
    for (auto& op : registry())
        if (op.type == type && op.method == method) return &op;
    return nullptr;
}

// The accepts() built by OperationsOf also passes derived types, so when a base and a derived type
// both register the method, the earlier registration wins.
const Operation* Operations::findFor(const Component& component, std::string_view method) {
    for (auto& op : registry())
        if (op.method == method && op.accepts(component)) return &op;
    return nullptr;
}

bool Operations::hasType(std::string_view type) {
    for (auto& op : registry())
        if (op.type == type) return true;
    return false;
}

std::vector<std::string> Operations::methodsOf(std::string_view type) {
    std::vector<std::string> out;
    for (auto& op : registry())
        if (op.type == type) out.push_back(op.method);
    return out;
}

bool Operations::call(const Operation& operation, Component& target, const Argument& argument) {
    // Must precede the call: operations built by OperationsOf cast the component without checking
    // it again.
    if (!operation.accepts(target)) {
        Log::warning("Operations: " + operation.name() + " called on a component of another type");
        return false;
    }
    // A mismatched alternative would make std::get throw inside the operation.
    if (!kindMatches(operation.argument, argument)) {
        Log::warning("Operations: " + operation.name() + " called with the wrong kind of argument");
        return false;
    }
    operation.call(target, argument);
    return true;
}

} // namespace engine
