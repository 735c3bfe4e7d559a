#include "engine/core/detail/Pool.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

namespace engine::detail {
namespace {

constexpr std::size_t Grain = 16, Largest = 512, ChunkBytes = 64 * 1024, Line = 64;

struct FreeBlock {
    FreeBlock* next;
};

struct SizeClass {
    FreeBlock* free = nullptr;
    char* next = nullptr; // the rest of the newest chunk
    char* end = nullptr;
};

struct Pools {
    std::mutex mutex;
    std::array<SizeClass, Largest / Grain> classes;
    std::vector<char*> chunks; // kept for the process
};

// Never destroyed: blocks may be freed by static destructors after any static would be gone.
Pools& pools() {
    static Pools* p = new Pools;
    return *p;
}

} // namespace

// The sanitizers must see every block come and go (a use after free of a component is exactly
// what they are there to catch): their builds allocate each block on its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif

void* poolAllocate(std::size_t size) {
    if (!Pooled || size == 0 || size > Largest) return ::operator new(size);
    const std::size_t index = (size - 1) / Grain, rounded = (index + 1) * Grain;
    auto& p = pools();
    std::lock_guard lock(p.mutex);
    SizeClass& c = p.classes[index];
    if (c.free) {
        FreeBlock* b = c.free;
        c.free = b->next;
        return b;
    }
    if (c.next == c.end) {
        // On a cache-line boundary: a 64-byte object (a small component, a routine's frame)
        // is then one line, not two halves.
        p.chunks.push_back(static_cast<char*>(::operator new (ChunkBytes, std::align_val_t{Line})));
        c.next = p.chunks.back();
        c.end = c.next + ChunkBytes / rounded * rounded;
    }
    void* block = c.next;
    c.next += rounded;
    return block;
}

void poolFree(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (!Pooled || size == 0 || size > Largest) return ::operator delete(block);
    auto& p = pools();
    std::lock_guard lock(p.mutex);
    SizeClass& c = p.classes[(size - 1) / Grain];
    c.free = new (block) FreeBlock{c.free};
}

} // namespace engine::detail
