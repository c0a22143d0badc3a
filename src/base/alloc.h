// Every heap allocation of the walker and the patcher goes through here, so
// that a test can make the Nth one fail and check what the program does then.
#pragma once

#include <cstddef>

// Returns null when memory runs out (or when a test says so).
void* mem_alloc(std::size_t size);
// Releases a block from mem_alloc; null is allowed.
void mem_free(void* block);

// Test hooks: after `count` more successful allocations, every further one
// fails until the hook is reset with a negative count. Also counts calls.
void mem_fail_after(long count);
// The same, but only that one allocation fails; later ones succeed again.
void mem_fail_once_after(long count);
// Test hook: every block larger than `size` is refused, as an allocator near
// its limit refuses them; SIZE_MAX (the default) refuses none. Independent
// of the counts above.
void mem_refuse_above(std::size_t size);
long mem_alloc_calls();
long mem_live_blocks();

// Duplicates a NUL-terminated string with mem_alloc; null when out of memory.
char* mem_strdup(const char* text);
