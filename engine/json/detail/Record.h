/*
 * Converts between C++ values and JSON by choosing a branch for the field's type at compile time.
 * readValue() and writeValue() call themselves for vector elements and record fields, and reach
 * the fields through the engineJsonFields() function that ENGINE_JSON_RECORD generates. Reading
 * reports the first error as text and nothing when all is well; writing appends to one string that
 * is passed down.
 */
#pragma once
// Reading and writing of field values by their C++ type; the public face is engine/json/Json.h.
#include "engine/json/Value.h"
#include "engine/json/detail/Text.h"

#include <cassert>
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::json::detail {

// Does nothing with a field; it only gives the Record concept a visitor to test the call with.
struct NoVisit {
    template <class Field> void operator()(const char*, Field&) const {}
};

// A type declared with ENGINE_JSON_RECORD (found by argument-dependent lookup).
template <class T>
concept Record = requires(T& record) {
    engineJsonFields(record, NoVisit{});
};

template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};

// Depends on T so that the static_assert fires only when a branch with an unsupported type is
// instantiated, not whenever the template is read.
template <class T> inline constexpr bool unsupported = false;

inline std::string expected(const Value& value, std::string_view what) {
    // A missing value already knows why it is missing, which says more than its kind would.
    if (value.isMissing()) return value.missingReason();
    return value.describe("expected " + std::string(what) + ", got " +
                          std::string(Value::kindName(value.kind())));
}

// Fills out from value; the error text when the value does not fit the type.
template <class T> std::optional<std::string> readValue(const Value& value, T& out) {
    // Comes first because the typed getters reject null. It holds for elements too: [1, null] read
    // into a vector of int gives 1, 0.
    if (value.isNull()) {
        out = T{}; // null reads as the empty value, like a missing field
        return std::nullopt;
    }
    if constexpr (std::same_as<T, std::string>) {
        auto text = value.asString();
        if (!text) return text.error();
        out = std::move(text).value();
    } else if constexpr (std::same_as<T, bool>) {
        auto flag = value.asBool();
        if (!flag) return flag.error();
        out = flag.value();
    } else if constexpr (std::integral<T>) {
        auto number = value.asInt();
        if (!number) return number.error();
        // 70000 in a std::uint16_t field gives "70000 is out of range for a 16-bit unsigned
        // integer" instead of wrapping to 4464.
        if (!std::in_range<T>(number.value()))
            return value.describe(std::to_string(number.value()) + " is out of range for a " +
                                  std::to_string(sizeof(T) * 8) + "-bit " +
                                  (std::is_signed_v<T> ? "" : "unsigned ") + "integer");
        out = static_cast<T>(number.value());
    } else if constexpr (std::floating_point<T>) {
        auto number = value.asDouble();
        if (!number) return number.error();
        out = static_cast<T>(number.value());
    } else if constexpr (IsVector<T>::value) {
        if (!value.isArray()) return expected(value, "array");
        // Filled on the side, so out keeps its old content when an element fails.
        T items;
        items.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            typename T::value_type item{};
            if (auto error = readValue(value[i], item)) return error;
            items.push_back(std::move(item));
        }
        out = std::move(items);
    } else if constexpr (Record<T>) {
        if (!value.isObject()) return expected(value, "object");
        std::optional<std::string> error;
        engineJsonFields(out, [&](const char* name, auto& field) {
            // The generated function visits the fields to the end and cannot be left early, so
            // after the first error the rest are skipped here. Fields read before the error keep
            // their new values.
            if (error) return;
            Value member = value[std::string_view(name)];
            // A missing member leaves the field as it was, which is its empty value when the
            // record was value-initialised.
            if (!member.isMissing()) error = readValue(member, field);
        });
        return error;
    } else {
        static_assert(unsupported<T>, "engine::json: a field must be a string, bool, number, "
                                      "std::vector or a type declared with ENGINE_JSON_RECORD");
    }
    return std::nullopt;
}

template <class T> void writeValue(std::string& out, const T& value) {
    if constexpr (std::same_as<T, std::string>) {
        appendQuoted(out, value);
    } else if constexpr (std::same_as<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::signed_integral<T>) {
        appendInteger(out, value);
    } else if constexpr (std::unsigned_integral<T>) {
        appendUnsigned(out, value);
    } else if constexpr (std::floating_point<T>) {
        appendNumber(out, static_cast<double>(value));
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out += ',';
            // The cast names the element type, so an element of std::vector<bool>, which comes by
            // value, is written as a plain bool.
            writeValue(out, static_cast<const typename T::value_type&>(value[i]));
        }
        out += ']';
    } else if constexpr (Record<T>) {
        out += '{';
        // Address of the last field written. Null means that none has been, so the first field
        // gets no comma. Fields in declaration order have rising addresses, which the assert
        // checks; std::less orders pointers where a plain < need not.
        const void* previous = nullptr;
        engineJsonFields(value, [&](const char* name, const auto& field) {
            assert(std::less<const void*>{}(previous, &field) &&
                   "ENGINE_JSON_RECORD: list each field once, in declaration order");
            if (previous) out += ',';
            previous = &field;
            appendQuoted(out, name);
            out += ':';
            writeValue(out, field);
        });
        out += '}';
    } else {
        static_assert(unsupported<T>, "engine::json: a field must be a string, bool, number, "
                                      "std::vector or a type declared with ENGINE_JSON_RECORD");
    }
}

} // namespace engine::json::detail
