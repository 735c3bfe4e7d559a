/*
 * Parses JSON text into a shared, immutable document and hands out Value handles that point into
 * it. parse() checks nesting, builds the document and returns the root handle; indexing makes
 * further handles that share ownership and extend the path. A failed index gives a handle with no
 * node but with an error text, and later steps pass that first error on, so a chain of lookups
 * needs one check at its end. The typed getters test the kind before they touch the node.
 */
#include "engine/json/Value.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace engine::json {
namespace {

using Document = nlohmann::ordered_json;

// A default-constructed Value owns no document, so its node points at this shared null instead.
const Document& nullDocument() {
    static const Document null;
    return null;
}

// The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
std::string compact(const Document& node) {
    return node.dump(-1, ' ', false, Document::error_handler_t::replace);
}

// Deep nesting would overflow the stack in the parser and in every recursive walk after it.
bool nestedTooDeep(std::string_view text) {
    // Brackets inside strings do not count, and an escaped quote does not end a string: "[\"[" has
    // depth 1. Depth 512 passes and 513 fails. A stray closer can take the count below zero, but
    // the parser stops at it anyway.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
std::string withoutExceptionId(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

} // namespace

Value::Value() : _node(&nullDocument()) {}

Value::Value(std::shared_ptr<const Document> root, const Document* node, std::string path)
    : _root(std::move(root)), _node(node), _path(std::move(path)) {}

// Keeps the root but has no node, which is what kind() reports as Missing.
Value Value::missing(std::string path, std::string error) const {
    Value value(_root, nullptr, std::move(path));
    value._error = std::move(error);
    return value;
}

Value::Kind Value::kind() const {
    if (!_node) return Kind::Missing;
    switch (_node->type()) {
    case Document::value_t::boolean:
        return Kind::Boolean;
    case Document::value_t::number_integer:
    case Document::value_t::number_unsigned:
    case Document::value_t::number_float:
        return Kind::Number;
    case Document::value_t::string:
        return Kind::String;
    case Document::value_t::array:
        return Kind::Array;
    case Document::value_t::object:
        return Kind::Object;
    default:
        return Kind::Null;
    }
}

std::string_view Value::kindName(Kind kind) {
    switch (kind) {
    case Kind::Missing:
        return "nothing";
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return "boolean";
    case Kind::Number:
        return "number";
    case Kind::String:
        return "string";
    case Kind::Array:
        return "array";
    case Kind::Object:
        break;
    }
    return "object";
}

std::string Value::describe(std::string_view problem) const {
    if (_path.empty()) return std::string(problem);
    return "field '" + _path + "': " + std::string(problem);
}

Error Value::mismatch(std::string_view expected) const {
    // Passes on the first failure: on an empty object, value["a"]["b"] has the path "a.b" but the
    // error "field 'a': missing".
    if (isMissing()) return {_error};
    return {
        describe("expected " + std::string(expected) + ", got " + std::string(kindName(kind())))};
}

Value Value::operator[](std::string_view key) const {
    std::string path = _path.empty() ? std::string(key) : _path + "." + std::string(key);
    if (!isObject()) return missing(std::move(path), mismatch("object").message);
    auto member = _node->find(std::string(key));
    if (member == _node->end()) {
        // The text must be built before path is moved from in the next statement.
        std::string error = "field '" + path + "': missing";
        return missing(std::move(path), std::move(error));
    }
    return Value(_root, &*member, std::move(path));
}

Value Value::operator[](std::size_t index) const {
    // An index joins without a dot: "data" becomes "data[0]", and a member below it "data[0].url".
    std::string path = _path + "[" + std::to_string(index) + "]";
    if (!isArray()) return missing(std::move(path), mismatch("array").message);
    if (index >= _node->size()) {
        std::string error = "field '" + path + "': missing (the array has size " +
                            std::to_string(_node->size()) + ")";
        return missing(std::move(path), std::move(error));
    }
    return Value(_root, &(*_node)[index], std::move(path));
}

std::size_t Value::size() const {
    return isArray() || isObject() ? _node->size() : 0;
}

std::vector<std::string> Value::keys() const {
    std::vector<std::string> names;
    if (!isObject()) return names;
    for (const auto& member : _node->items())
        names.push_back(member.key());
    return names;
}

Result<std::string> Value::asString() const {
    if (!isString()) return mismatch("string");
    return _node->get_ref<const std::string&>();
}

Result<bool> Value::asBool() const {
    if (!isBoolean()) return mismatch("boolean");
    return _node->get<bool>();
}

Result<std::int64_t> Value::asInt() const {
    if (!isNumber()) return mismatch("integer");
    // is_number_integer() is also true for unsigned numbers, so they are excluded here and get
    // their own range check. The parser stores non-negative integers as unsigned and negative ones
    // as signed.
    if (_node->is_number_integer() && !_node->is_number_unsigned())
        return _node->get<std::int64_t>();
    auto outOfRange = [&] {
        return Error{describe(compact(*_node) + " is out of range for a 64-bit integer")};
    };
    if (_node->is_number_unsigned()) {
        auto number = _node->get<std::uint64_t>();
        // 9223372036854775807 passes; one more still fits the unsigned type but fails here.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return outOfRange();
        return static_cast<std::int64_t>(number);
    }
    // Reached by fractions, exponents and integers too long for 64 bits: 1e3 gives 1000, 1.5 is
    // not an integer.
    double number = _node->get<double>();
    if (std::trunc(number) != number)
        return Error{describe("expected integer, got number " + compact(*_node))};
    // The upper bound is excluded because 2^63 is one above the largest int64, while -2^63 is
    // exactly the smallest. Casting a double outside this range would be undefined.
    if (number < -0x1p63 || number >= 0x1p63) return outOfRange();
    return static_cast<std::int64_t>(number);
}

Result<double> Value::asDouble() const {
    if (!isNumber()) return mismatch("number");
    return _node->get<double>();
}

std::string Value::dump() const {
    return _node ? compact(*_node) : std::string();
}

Result<Value> parse(std::string_view text) {
    // Has to come before the parser, which the nesting could otherwise overflow.
    if (nestedTooDeep(text))
        return Error{"malformed JSON: nested deeper than " + std::to_string(maxDepth) + " levels"};
    try {
        auto root = std::make_shared<const Document>(Document::parse(text.begin(), text.end()));
        // Taken before root is moved into the handle; afterwards root would be empty.
        const Document* node = root.get();
        return Value(std::move(root), node, {});
    } catch (const nlohmann::json::exception& e) {
        return Error{"malformed JSON: " + withoutExceptionId(e.what())};
    } catch (const std::exception& e) {
        return Error{std::string("cannot read JSON: ") + e.what()};
    }
}

} // namespace engine::json
