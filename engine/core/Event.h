#pragma once
// Subscriber lists. Handlers are added and removed by identity (a token, or object + member
// function); raising calls a snapshot of the list in order, so adding or removing inside a
// handler is safe and takes effect from the next raise.
//
// A handler bound to a RefTarget (a member function of a component, or an operation bound with
// engine::bind) is skipped once its target is gone, and a copy made by copyObject retargets it
// to the copy of its target when that target is part of the copied subtree. Plain function
// handlers are copied as they are.
#include "engine/core/CloneMap.h"
#include "engine/core/Ref.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct EventToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(EventToken, EventToken) = default;
};

// One handler as dumps see it.
struct Subscriber {
    bool bound = false;          // bound to a target (which may be gone since)
    RefTarget* target = nullptr; // the target while it lives
    std::string call;            // the operation's name when bound to one ("Type.Method")
};

// What every Event offers without its argument types: dumps and copyObject use it.
class SubscriberList {
public:
    virtual ~SubscriberList() = default;
    virtual std::vector<Subscriber> subscribers() const = 0;
    // Handlers bound to an original of the copied subtree now call its copy.
    virtual void remap(const CloneMap& map) = 0;
};

template <class... Args> class Event final : public SubscriberList {
public:
    using Handler = std::function<void(Args...)>;
    using BoundHandler = std::function<void(RefTarget&, Args...)>;

    Event() = default;
    // A copy has its own handlers (so that remapping the copy leaves the original alone).
    Event(const Event& other) : _nextId(other._nextId) { copyEntries(other); }
    Event& operator=(const Event& other) {
        if (this != &other) {
            _entries.clear();
            copyEntries(other);
            _nextId = other._nextId;
        }
        return *this;
    }

    EventToken add(Handler handler) {
        auto entry = newEntry();
        entry->call = std::move(handler);
        return entry->token;
    }

    // A handler that receives its target; skipped once the target is gone. `call` names it in
    // dumps (an operation's "Type.Method"), empty for code.
    EventToken bind(RefTarget& target, std::string call, BoundHandler handler) {
        auto entry = newEntry();
        entry->target = Ref<RefTarget>(&target);
        entry->bound = true;
        entry->label = std::move(call);
        entry->callBound = std::move(handler);
        return entry->token;
    }

    template <class C> void add(C* object, void (C::*method)(Args...)) {
        auto entry = newEntry();
        entry->key = keyOf(object, method);
        if constexpr (std::is_base_of_v<RefTarget, C>) {
            entry->target = Ref<RefTarget>(static_cast<RefTarget*>(object));
            entry->bound = true;
            entry->callBound = [method](RefTarget& target, Args... args) {
                (static_cast<C&>(target).*method)(args...);
            };
        } else {
            entry->call = [object, method](Args... args) { (object->*method)(args...); };
        }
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
        const std::size_t n = _entries.size();
        if (n == 0) return;
        // The snapshot of a short list lives on the stack: a raise allocates nothing.
        constexpr std::size_t Inline = 4;
        std::array<std::shared_ptr<Entry>, Inline> inlineSnapshot;
        std::vector<std::shared_ptr<Entry>> heapSnapshot;
        const std::shared_ptr<Entry>* snapshot = inlineSnapshot.data();
        if (n <= Inline)
            std::copy(_entries.begin(), _entries.end(), inlineSnapshot.begin());
        else
            snapshot = (heapSnapshot = _entries).data();
        for (std::size_t i = 0; i < n; ++i) {
            const auto& entry = snapshot[i];
            if (entry->bound) {
                if (RefTarget* target = entry->target.get()) entry->callBound(*target, args...);
            } else {
                entry->call(args...);
            }
        }
    }
    void operator()(Args... args) const { raise(args...); }

    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    void clear() { _entries.clear(); }

    std::vector<Subscriber> subscribers() const override {
        std::vector<Subscriber> out;
        for (auto& entry : _entries)
            out.push_back({entry->bound, entry->target.get(), entry->label});
        return out;
    }

    void remap(const CloneMap& map) override {
        for (auto& entry : _entries) {
            RefTarget* original = entry->target.get();
            if (!original || !map.contains(original)) continue;
            RefTarget* copy = map.map(original);
            entry->target = Ref<RefTarget>(copy);
            if (entry->key) entry->key->object = copy;
        }
    }

private:
    struct Key {
        const void* object = nullptr;
        std::array<unsigned char, 2 * sizeof(void*)> method{};
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Entry {
        EventToken token;
        std::optional<Key> key;
        bool bound = false;
        Ref<RefTarget> target;
        std::string label;
        BoundHandler callBound;
        Handler call;
    };

    std::shared_ptr<Entry>& newEntry() {
        auto entry = std::make_shared<Entry>();
        entry->token = EventToken{++_nextId};
        _entries.push_back(std::move(entry));
        return _entries.back();
    }

    void copyEntries(const Event& other) {
        _entries.reserve(other._entries.size());
        for (auto& entry : other._entries)
            _entries.push_back(std::make_shared<Entry>(*entry));
    }

    // Targets are keyed by their RefTarget address, which a copy's remap can update.
    template <class C> static Key keyOf(C* object, void (C::*method)(Args...)) {
        static_assert(sizeof(method) <= sizeof(Key::method), "member function pointer too large");
        Key key;
        if constexpr (std::is_base_of_v<RefTarget, C>)
            key.object = static_cast<const RefTarget*>(object);
        else
            key.object = object;
        std::memcpy(key.method.data(), &method, sizeof(method));
        return key;
    }

    std::vector<std::shared_ptr<Entry>> _entries;
    std::uint64_t _nextId = 0;
};

} // namespace engine
