// Every heap allocation of the walker and the patcher goes through here, so
// that a test can make the Nth one fail and check what the program does then.
#pragma once

#include <cstddef>
#include <new>

// Returns null when memory runs out (or when a test says so).
void* mem_alloc(std::size_t size);
// Releases a block from mem_alloc; null is allowed.
void mem_free(void* block);

// Test hooks: after `count` more successful allocations, every further one
// fails until the hook is reset with a negative count. Also counts calls.
void mem_fail_after(long count);
// The same, but only that one allocation fails; later ones succeed again.
void mem_fail_once_after(long count);
long mem_alloc_calls();
long mem_live_blocks();

// Allocator for standard containers: reports failure with std::bad_alloc, as
// the containers expect; the code growing the container catches it.
template <class T> struct MemAllocator {
    using value_type = T;
    MemAllocator() = default;
    template <class U> MemAllocator(const MemAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* block =
            n > static_cast<std::size_t>(-1) / sizeof(T) ? nullptr : mem_alloc(n * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) { mem_free(block); }
    template <class U> bool operator==(const MemAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const MemAllocator<U>&) const { return false; }
};

// Duplicates a NUL-terminated string with mem_alloc; null when out of memory.
char* mem_strdup(const char* text);
