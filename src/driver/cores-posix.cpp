#include "driver/cores.h"

#include <cstddef>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

long usable_cores() {
    // A process limited by taskset or a container's cpuset gets only those.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? online : 1;
}

long fit_threads_to_memory(long threads) {
    // A fixed threshold: glibc's own rises to the largest block freed, after
    // which each thread's heap keeps what it freed (measured: 65-68 MB
    // against a bound of 60 MiB on files that print much).
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    rlim_t limit = RLIM_INFINITY;
    struct rlimit space;
    struct rlimit data;
    if (getrlimit(RLIMIT_AS, &space) == 0)
        limit = space.rlim_cur;
    if (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur < limit)
        limit = data.rlim_cur;
    if (limit == RLIM_INFINITY)
        return threads;
    // Each heap of its own reserves 64 MiB of address space, and each
    // stack what the stack limit says (8 MiB by default); the threads need
    // little stack: nothing they run recurses.
    mallopt(M_ARENA_MAX, 1);
    constexpr std::size_t kStack = 256 << 10;
    pthread_attr_t attributes;
    std::size_t stack = 0;
    if (pthread_getattr_default_np(&attributes) == 0) {
        if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > kStack &&
            pthread_attr_setstacksize(&attributes, kStack) == 0 &&
            pthread_setattr_default_np(&attributes) == 0)
            stack = kStack;
        pthread_attr_destroy(&attributes);
    }
    if (stack == 0)
        stack = kStack;
    // The stacks (with their guard pages), of the run's threads, which are
    // fewer than asked for plus a few, take at most an eighth of the limit:
    // the rest is the files'.
    const long page = sysconf(_SC_PAGESIZE);
    const rlim_t each = stack + static_cast<std::size_t>(page > 0 ? page : 4096);
    const rlim_t room = limit / 8 / each;
    const rlim_t fits = room > 4 ? room - 4 : 0;
    return static_cast<rlim_t>(threads) > fits ? static_cast<long>(fits) : threads;
}
