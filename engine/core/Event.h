#pragma once
// Subscriber lists. Handlers are added and removed by identity (a token, or object + member
// function); raising calls a snapshot of the list in order, so adding or removing inside a
// handler is safe and takes effect from the next raise. Member handlers on RefTarget objects are
// skipped once their object is gone.
#include "engine/core/Ref.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace engine {

struct EventToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(EventToken, EventToken) = default;
};

template <class... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;

    EventToken add(Handler handler) {
        auto entry = std::make_shared<Entry>();
        entry->token = EventToken{++_nextId};
        entry->call = std::move(handler);
        _entries.push_back(std::move(entry));
        return _entries.back()->token;
    }

    template <class C> void add(C* object, void (C::*method)(Args...)) {
        auto entry = std::make_shared<Entry>();
        entry->token = EventToken{++_nextId};
        entry->key = keyOf(object, method);
        if constexpr (std::is_base_of_v<RefTarget, C>) {
            Ref<C> ref(object);
            entry->call = [ref, method](Args... args) {
                if (C* target = ref.get()) (target->*method)(args...);
            };
        } else {
            entry->call = [object, method](Args... args) { (object->*method)(args...); };
        }
        _entries.push_back(std::move(entry));
    }

    void remove(EventToken token) {
        for (auto it = _entries.rbegin(); it != _entries.rend(); ++it)
            if ((*it)->token == token) {
                _entries.erase(std::next(it).base());
                return;
            }
    }

    // Removes the most recently added matching handler, as a delegate list would.
    template <class C> void remove(C* object, void (C::*method)(Args...)) {
        Key key = keyOf(object, method);
        for (auto it = _entries.rbegin(); it != _entries.rend(); ++it)
            if ((*it)->key && *(*it)->key == key) {
                _entries.erase(std::next(it).base());
                return;
            }
    }

    void raise(Args... args) const {
        if (_entries.empty()) return;
        auto snapshot = _entries;
        for (auto& entry : snapshot)
            entry->call(args...);
    }
    void operator()(Args... args) const { raise(args...); }

    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    void clear() { _entries.clear(); }

private:
    struct Key {
        const void* object = nullptr;
        std::array<unsigned char, 2 * sizeof(void*)> method{};
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        EventToken token;
        std::optional<Key> key;
        Handler call;
    };

    template <class C> static Key keyOf(C* object, void (C::*method)(Args...)) {
        static_assert(sizeof(method) <= sizeof(Key::method), "member function pointer too large");
        Key key;
        key.object = object;
        std::memcpy(key.method.data(), &method, sizeof(method));
        return key;
    }

    std::vector<std::shared_ptr<Entry>> _entries;
    std::uint64_t _nextId = 0;
};

} // namespace engine
