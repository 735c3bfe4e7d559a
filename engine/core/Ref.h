#pragma once
// Weak handles. Scene objects and components are owned by exactly one parent; everything else
// refers to them through Ref<T>, which reads as empty once the target is destroyed.
#include <cassert>
#include <memory>

namespace engine {

namespace detail {
struct Life {
    bool alive = true;
};
} // namespace detail

// Base of everything a Ref can point at. Copies get a fresh identity.
class RefTarget {
public:
    RefTarget() : _life(std::make_shared<detail::Life>()) {}
    RefTarget(const RefTarget&) : _life(std::make_shared<detail::Life>()) {}
    RefTarget& operator=(const RefTarget&) { return *this; }
    virtual ~RefTarget() { _life->alive = false; }

    const std::shared_ptr<detail::Life>& life() const { return _life; }

private:
    std::shared_ptr<detail::Life> _life;
};

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : _target(target), _life(target ? target->life() : nullptr) {}
    Ref(T& target) : Ref(&target) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
        : _target(other.get()), _life(_target ? _target->life() : nullptr) {}

    T* get() const { return _life && _life->alive ? _target : nullptr; }
    T* operator->() const {
        T* p = get();
        assert(p && "Ref: target was destroyed or never set; check the Ref before use");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        _target = nullptr;
        _life.reset();
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

private:
    T* _target = nullptr;
    std::shared_ptr<detail::Life> _life;
};

} // namespace engine
