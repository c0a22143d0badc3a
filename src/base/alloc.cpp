#include "base/alloc.h"

#include <cstdlib>
#include <cstring>

namespace {
long fail_after = -1; // negative: never fail
bool fail_once = false;
long calls = 0;
long live = 0;
} // namespace

void* mem_alloc(std::size_t size) {
    ++calls;
    if (fail_after == 0) {
        if (fail_once)
            fail_after = -1;
        return nullptr;
    }
    if (fail_after > 0)
        --fail_after;
    // malloc(0) may return null on success; always ask for at least one byte.
    void* block = std::malloc(size ? size : 1);
    if (block)
        ++live;
    return block;
}

void mem_free(void* block) {
    if (!block)
        return;
    --live;
    std::free(block);
}

void mem_fail_after(long count) {
    fail_after = count;
    fail_once = false;
    calls = 0;
}

void mem_fail_once_after(long count) {
    mem_fail_after(count);
    fail_once = true;
}

long mem_alloc_calls() {
    return calls;
}
long mem_live_blocks() {
    return live;
}

char* mem_strdup(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(mem_alloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}
