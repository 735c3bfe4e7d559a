#pragma once
// Plain records read from and written to JSON by field name.
//
//     struct Owner { std::string DisplayName; std::string ID; };
//     ENGINE_JSON_RECORD(Owner, DisplayName, ID)
//
//     auto owner = engine::json::read<Owner>(text);   // Result<Owner>
//     if (!owner) engine::Log::warning(owner.error());
//     std::string text = engine::json::write(owner.value());
//
// Declare a record right after its struct, in the struct's namespace, naming its fields in
// declaration order. Field types: std::string, bool, integers, floating point, std::vector of
// any of these, and other records.
//
// Reading starts from a value-initialised record: a field missing from the text keeps its empty
// value, unknown members are ignored, and JSON null reads as the empty value ("", 0, false,
// empty array, empty record). Any other type mismatch is an error naming the field, e.g.
// "field 'data[0].update': expected string, got number"; so is a number that does not fit the
// field's integer type. Nothing throws.
//
// Writing gives compact text (no spaces or line breaks) with the fields in declaration order.
#include "engine/json/Result.h"
#include "engine/json/Value.h"
#include "engine/json/detail/ForEach.h"
#include "engine/json/detail/Record.h"

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#define ENGINE_JSON_DETAIL_FIELD(name) visit(#name, self.name);

#define ENGINE_JSON_RECORD(Type, ...)                                                              \
    template <class EngineJsonSelf, class EngineJsonVisit>                                         \
    requires std::same_as<std::remove_const_t<EngineJsonSelf>, Type>                               \
    void engineJsonFields(EngineJsonSelf& self, EngineJsonVisit&& visit) {                         \
        (void)self;                                                                                \
        (void)visit;                                                                               \
        ENGINE_JSON_FOR_EACH(ENGINE_JSON_DETAIL_FIELD, __VA_ARGS__)                                \
    }

namespace engine::json {

// Reads a record (or a vector of them, or a plain value) from a node of a parsed tree.
template <class T> Result<T> read(const Value& value) {
    T out{};
    if (auto error = detail::readValue(value, out)) return Error{std::move(*error)};
    return out;
}

template <class T> Result<T> read(std::string_view text) {
    auto tree = parse(text);
    if (!tree) return Error{tree.error()};
    return read<T>(tree.value());
}

template <class T> std::string write(const T& value) {
    std::string out;
    detail::writeValue(out, value);
    return out;
}

} // namespace engine::json
