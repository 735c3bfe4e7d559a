#pragma once
// Maps the objects and components of a copied subtree to their copies, while copyObject runs.
#include "engine/core/Ref.h"

#include <unordered_map>

namespace engine {

class CloneMap {
public:
    void add(const RefTarget* original, RefTarget* copy) { _map[original] = copy; }
    // The copy of `original` when it is part of the copied subtree, else `original` itself.
    template <class T> T* map(T* original) const {
        auto it = _map.find(original);
        return it == _map.end() ? original : dynamic_cast<T*>(it->second);
    }
    template <class T> Ref<T> map(const Ref<T>& original) const {
        return Ref<T>(map(original.get()));
    }
    bool contains(const RefTarget* original) const { return _map.count(original) != 0; }

private:
    std::unordered_map<const RefTarget*, RefTarget*> _map;
};

} // namespace engine
