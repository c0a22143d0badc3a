#include "base/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Threads allocate at once; the counters stay exact. The failure hooks are
// for one thread at a time (the sequential run): the count down is not one
// atomic step with the test of it.
std::atomic<long> fail_after{-1}; // negative: never fail
std::atomic<bool> fail_once{false};
std::atomic<long> calls{0};
std::atomic<long> live{0};
std::atomic<std::size_t> refused_above{static_cast<std::size_t>(-1)};
} // namespace

void* mem_alloc(std::size_t size) {
    calls.fetch_add(1, std::memory_order_relaxed);
    if (size > refused_above.load(std::memory_order_relaxed))
        return nullptr;
    const long left = fail_after.load(std::memory_order_relaxed);
    if (left == 0) {
        if (fail_once.load(std::memory_order_relaxed))
            fail_after.store(-1, std::memory_order_relaxed);
        return nullptr;
    }
    if (left > 0)
        fail_after.store(left - 1, std::memory_order_relaxed);
    // malloc(0) may return null on success; always ask for at least one byte.
    void* block = std::malloc(size ? size : 1);
    if (block)
        live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void mem_free(void* block) {
    if (!block)
        return;
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void mem_fail_after(long count) {
    fail_after.store(count, std::memory_order_relaxed);
    fail_once.store(false, std::memory_order_relaxed);
    calls.store(0, std::memory_order_relaxed);
}

void mem_fail_once_after(long count) {
    mem_fail_after(count);
    fail_once.store(true, std::memory_order_relaxed);
}

void mem_refuse_above(std::size_t size) {
    refused_above.store(size, std::memory_order_relaxed);
}

long mem_alloc_calls() {
    return calls.load(std::memory_order_relaxed);
}
long mem_live_blocks() {
    return live.load(std::memory_order_relaxed);
}

char* mem_strdup(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(mem_alloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}
