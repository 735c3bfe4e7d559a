#pragma once
// Weak handles. Scene objects and components are owned by exactly one parent; everything else
// refers to them through Ref<T>, which reads as empty once the target is destroyed.
#include <atomic>
#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace engine {

namespace detail {
// Shared by a target and every Ref to it; outlives the target while Refs remain. Counted by
// hand (not a shared_ptr) so that it costs the target one pointer: every component carries it.
struct Life {
    std::atomic<long> refs{1};
    bool alive = true;
    void retain() noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};
} // namespace detail

// Base of everything a Ref can point at. Copies get a fresh identity.
class RefTarget {
public:
    RefTarget() : _life(new detail::Life) {}
    RefTarget(const RefTarget&) : _life(new detail::Life) {}
    RefTarget& operator=(const RefTarget&) { return *this; }
    virtual ~RefTarget() {
        _life->alive = false;
        _life->release();
    }

    detail::Life* life() const { return _life; }

private:
    detail::Life* _life;
};

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : _target(target), _life(target ? target->life() : nullptr) { retain(); }
    Ref(T& target) : Ref(&target) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
        : _target(other.get()), _life(_target ? _target->life() : nullptr) {
        retain();
    }
    Ref(const Ref& other) : _target(other._target), _life(other._life) { retain(); }
    Ref(Ref&& other) noexcept
        : _target(std::exchange(other._target, nullptr)),
          _life(std::exchange(other._life, nullptr)) {}
    Ref& operator=(const Ref& other) {
        if (this != &other) {
            if (other._life) other._life->retain();
            if (_life) _life->release();
            _target = other._target;
            _life = other._life;
        }
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            if (_life) _life->release();
            _target = std::exchange(other._target, nullptr);
            _life = std::exchange(other._life, nullptr);
        }
        return *this;
    }
    ~Ref() {
        if (_life) _life->release();
    }

    T* get() const { return _life && _life->alive ? _target : nullptr; }
    T* operator->() const {
        T* p = get();
        assert(p && "Ref: target was destroyed or never set; check the Ref before use");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        if (_life) _life->release();
        _target = nullptr;
        _life = nullptr;
    }

    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

private:
    void retain() {
        if (_life) _life->retain();
    }

    T* _target = nullptr;
    detail::Life* _life = nullptr;
};

} // namespace engine
