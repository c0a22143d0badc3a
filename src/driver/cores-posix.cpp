#include "driver/cores.h"

#include <sched.h>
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
