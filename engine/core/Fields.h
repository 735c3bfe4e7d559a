#pragma once
// Field lists: a component names its fields once, and the engine reads them for three uses —
// copyObject retargets every Ref and subscriber that points into the copied subtree, the scene
// inspector writes their values, and tools can list them by name.
//
//     class Gauge : public engine::BehaviourComponent<Gauge> {
//     public:
//         engine::Ref<engine::SceneObject> needle;
//         float _limit = 1;
//         engine::Event<> overLimit;
//         ENGINE_FIELDS(needle, _limit, overLimit)
//     };
//
// ENGINE_FIELDS keeps the names as written (the app's fields, underscores included);
// ENGINE_SETTINGS drops one leading underscore (an engine component's private members, shown as
// its settings: `_fillAmount` becomes "fillAmount"). Put either last in the class body (it
// leaves the access public); the base class's fields come first. Field types: bool, numbers,
// enums, std::string, glm vectors and quaternions, colours and rectangles (r g b a, x y width
// height), Ref<T>, Event<...>, std::shared_ptr and std::optional of anything (shown as present
// or absent), std::vector or std::array of any of these, and records declared with
// ENGINE_JSON_RECORD or ENGINE_FIELD_RECORD. An enum shows as its number unless an `enumLabel(E)`
// returning a string is found next to it.
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/json/detail/ForEach.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

// A Ref<T> seen without its T: read it, or point it elsewhere.
class RefSlot {
public:
    virtual ~RefSlot() = default;
    virtual RefTarget* get() const = 0;
    // False (and unchanged) when `target` is not a T.
    virtual bool set(RefTarget* target) = 0;
};

// Receives the fields of a component, one call each; list items and record members arrive
// between begin and end, list items with an empty name.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void number(std::string_view, double, bool /*integral*/) {}
    virtual void boolean(std::string_view, bool) {}
    virtual void text(std::string_view, const std::string&) {}
    virtual void enumeration(std::string_view, long long, std::string_view /*label*/) {}
    virtual void vector(std::string_view, std::span<const float>) {}
    virtual void reference(std::string_view, RefSlot&) {}
    virtual void subscribers(std::string_view, SubscriberList&) {}
    // A resource (shared_ptr) or optional value: only whether it is there.
    virtual void presence(std::string_view, bool) {}
    virtual void beginList(std::string_view) {}
    virtual void endList() {}
    virtual void beginRecord(std::string_view) {}
    virtual void endRecord() {}
};

namespace detail {

template <class T> class RefSlotOf final : public RefSlot {
public:
    explicit RefSlotOf(Ref<T>& ref) : _ref(ref) {}
    RefTarget* get() const override { return _ref.get(); }
    bool set(RefTarget* target) override {
        if (!target) {
            _ref.reset();
            return true;
        }
        T* typed = dynamic_cast<T*>(target);
        if (!typed) return false;
        _ref = Ref<T>(typed);
        return true;
    }

private:
    Ref<T>& _ref;
};

template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type {};
template <class T> struct IsList : std::false_type {};
template <class T, class A> struct IsList<std::vector<T, A>> : std::true_type {};
template <class T, std::size_t N> struct IsList<std::array<T, N>> : std::true_type {};
template <class T> struct IsShared : std::false_type {};
template <class T> struct IsShared<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsGlmVector : std::false_type {};
template <glm::length_t N, glm::qualifier Q>
struct IsGlmVector<glm::vec<N, float, Q>> : std::true_type {};

struct IgnoreField {
    template <class Field> void operator()(const char*, Field&) const {}
};

template <class T>
concept JsonRecord = requires(T& record) {
    engineJsonFields(record, IgnoreField{});
};
template <class T>
concept FieldRecord = requires(T& record) {
    engineFieldRecord(record, IgnoreField{});
};
template <class T>
concept Colour = requires(T& c) {
    { c.r } -> std::convertible_to<float>;
    { c.g } -> std::convertible_to<float>;
    { c.b } -> std::convertible_to<float>;
    { c.a } -> std::convertible_to<float>;
};
template <class T>
concept Rectangle = requires(T& r) {
    { r.x } -> std::convertible_to<float>;
    { r.y } -> std::convertible_to<float>;
    { r.width } -> std::convertible_to<float>;
    { r.height } -> std::convertible_to<float>;
};
template <class E>
concept LabelledEnum = requires(E e) {
    { enumLabel(e) } -> std::convertible_to<std::string_view>;
};

template <class T> inline constexpr bool unsupportedField = false;

// "_fillAmount" → "fillAmount": engine settings are shown without the member underscore.
constexpr const char* settingName(const char* member) {
    return member[0] == '_' ? member + 1 : member;
}

} // namespace detail

// Sends one field to the visitor by its C++ type.
template <class T> void visitField(FieldVisitor& visit, std::string_view name, T& value) {
    using V = std::remove_const_t<T>;
    if constexpr (std::same_as<V, bool>) {
        visit.boolean(name, value);
    } else if constexpr (std::is_enum_v<V>) {
        std::string_view label;
        if constexpr (detail::LabelledEnum<V>) label = enumLabel(value);
        visit.enumeration(name, static_cast<long long>(value), label);
    } else if constexpr (std::is_arithmetic_v<V>) {
        visit.number(name, static_cast<double>(value), std::is_integral_v<V>);
    } else if constexpr (std::same_as<V, std::string>) {
        visit.text(name, value);
    } else if constexpr (detail::IsGlmVector<V>::value) {
        visit.vector(name, std::span<const float>(&value[0], V::length()));
    } else if constexpr (std::same_as<V, quat>) {
        const vec3 e = math::euler(value); // degrees, as transforms are shown
        visit.vector(name, std::span<const float>(&e[0], 3));
    } else if constexpr (detail::Colour<V>) {
        const float c[4] = {value.r, value.g, value.b, value.a};
        visit.vector(name, c);
    } else if constexpr (detail::Rectangle<V>) {
        const float r[4] = {value.x, value.y, value.width, value.height};
        visit.vector(name, r);
    } else if constexpr (detail::IsRef<V>::value) {
        detail::RefSlotOf slot(value);
        visit.reference(name, slot);
    } else if constexpr (std::derived_from<V, SubscriberList>) {
        visit.subscribers(name, value);
    } else if constexpr (detail::IsShared<V>::value) {
        visit.presence(name, value != nullptr);
    } else if constexpr (detail::IsOptional<V>::value) {
        if (value)
            visitField(visit, name, *value);
        else
            visit.presence(name, false);
    } else if constexpr (detail::IsList<V>::value) {
        visit.beginList(name);
        for (auto& item : value)
            visitField(visit, {}, item);
        visit.endList();
    } else if constexpr (detail::JsonRecord<V>) {
        visit.beginRecord(name);
        engineJsonFields(
            value, [&](const char* member, auto& field) { visitField(visit, member, field); });
        visit.endRecord();
    } else if constexpr (detail::FieldRecord<V>) {
        visit.beginRecord(name);
        engineFieldRecord(
            value, [&](const char* member, auto& field) { visitField(visit, member, field); });
        visit.endRecord();
    } else {
        static_assert(detail::unsupportedField<V>, "engine fields: no way to show this type");
    }
}

} // namespace engine

#define ENGINE_DETAIL_FIELD(member) ::engine::visitField(visit, #member, self.member);
#define ENGINE_DETAIL_SETTING(member)                                                              \
    ::engine::visitField(visit, ::engine::detail::settingName(#member), self.member);

// The fields are visited by a template so that a Ref to a type declared later in the header is
// only looked at where that type is complete.
#define ENGINE_DETAIL_FIELD_LIST(each, ...)                                                        \
public:                                                                                            \
    void visitFields(::engine::FieldVisitor& visit) override {                                     \
        FieldBase::visitFields(visit);                                                             \
        engineVisitOwnFields(*this, visit);                                                        \
    }                                                                                              \
    template <class EngineSelf>                                                                    \
    static void engineVisitOwnFields(EngineSelf& self, ::engine::FieldVisitor& visit) {            \
        ENGINE_JSON_FOR_EACH(each, __VA_ARGS__)                                                    \
    }

#define ENGINE_FIELDS(...) ENGINE_DETAIL_FIELD_LIST(ENGINE_DETAIL_FIELD, __VA_ARGS__)
#define ENGINE_SETTINGS(...) ENGINE_DETAIL_FIELD_LIST(ENGINE_DETAIL_SETTING, __VA_ARGS__)

// A plain struct shown as a record of fields (for structs that are not JSON records), declared
// after the struct in its namespace: ENGINE_FIELD_RECORD(StateColors, normal, pressed, disabled)
#define ENGINE_DETAIL_RECORD_MEMBER(member) visit(#member, self.member);
#define ENGINE_FIELD_RECORD(Type, ...)                                                             \
    template <class EngineFieldSelf, class EngineFieldVisit>                                       \
    requires std::same_as<std::remove_const_t<EngineFieldSelf>, Type>                              \
    void engineFieldRecord(EngineFieldSelf& self, EngineFieldVisit&& visit) {                      \
        ENGINE_JSON_FOR_EACH(ENGINE_DETAIL_RECORD_MEMBER, __VA_ARGS__)                             \
    }
