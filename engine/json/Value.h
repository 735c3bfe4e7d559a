#pragma once
// A read-only JSON tree. A Value is a cheap handle into a parsed document (which it keeps
// alive); indexing never fails, it gives a missing Value that remembers why, and the typed
// getters return a Result whose error names the path, e.g. "field 'data[0].url': missing".
//
// Getters are strict: asString() of a number or of null is an error. Numbers are one kind;
// asInt() accepts any number with an integral value that fits 64 bits.
#include "engine/json/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace engine::json {

class Value {
public:
    enum class Kind { Missing, Null, Boolean, Number, String, Array, Object };

    Value(); // null

    Kind kind() const;
    bool isMissing() const { return kind() == Kind::Missing; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    Value operator[](std::string_view key) const;
    Value operator[](std::size_t index) const;
    // Elements of an array or members of an object; 0 for anything else.
    std::size_t size() const;
    // Member names of an object in document order.
    std::vector<std::string> keys() const;

    Result<std::string> asString() const;
    Result<bool> asBool() const;
    Result<std::int64_t> asInt() const;
    Result<double> asDouble() const;

    // Compact JSON text of this value; "" for a missing value.
    std::string dump() const;

    // Why a missing value is missing, in the module's error form; "" for any other value.
    const std::string& missingReason() const { return _error; }
    // Where this value sits, as "data[0].url"; "" for the root.
    const std::string& path() const { return _path; }
    // A problem at this value in the module's error form: "field '<path>': <problem>", or the
    // bare problem at the root.
    std::string describe(std::string_view problem) const;
    // "boolean", "number", ... as used in error texts.
    static std::string_view kindName(Kind kind);

private:
    using Document = nlohmann::ordered_json;
    friend Result<Value> parse(std::string_view text);

    Value(std::shared_ptr<const Document> root, const Document* node, std::string path);
    Value missing(std::string path, std::string error) const;
    Error mismatch(std::string_view expected) const;

    std::shared_ptr<const Document> _root; // keeps the document alive for every handle into it
    const Document* _node = nullptr;       // null when missing
    std::string _path;
    std::string _error; // why this value is missing
};

// Parses JSON text. Malformed text, and nesting deeper than maxDepth, is an error.
Result<Value> parse(std::string_view text);

inline constexpr int maxDepth = 512;

} // namespace engine::json
