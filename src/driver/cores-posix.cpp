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

void fit_threads_to_memory() {
    // A fixed threshold: glibc's own rises to the largest block freed, after
    // which each thread's heap keeps what it freed (measured: 65-68 MB
    // against a bound of 60 MiB on files that print much).
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    struct rlimit space;
    struct rlimit data;
    const bool capped = (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) ||
                        (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
    if (!capped)
        return;
    // Each heap of its own reserves 64 MiB of address space, and each
    // stack what the stack limit says (8 MiB by default); the threads need
    // little stack: nothing they run recurses.
    mallopt(M_ARENA_MAX, 1);
    constexpr std::size_t kStack = 256 << 10;
    pthread_attr_t attributes;
    std::size_t stack = 0;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > kStack &&
        pthread_attr_setstacksize(&attributes, kStack) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}
