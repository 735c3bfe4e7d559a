#pragma once
// Blocks for the small objects a frame walks one after another (components, routines and their
// frames): same-size blocks carved in order from large chunks, so that objects made one after
// another lie next to each other in memory instead of between every other allocation of the
// program. Freed blocks are reused for the same size; chunks are kept for the process.
#include <cstddef>
#include <memory>

namespace engine::detail {

void* poolAllocate(std::size_t size);
void poolFree(void* block, std::size_t size) noexcept;

// For std::allocate_shared.
template <class T> struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U> PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(poolAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { poolFree(p, n * sizeof(T)); }
    template <class U> bool operator==(const PoolAllocator<U>&) const { return true; }
};

} // namespace engine::detail
