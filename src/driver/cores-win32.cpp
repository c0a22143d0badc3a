#include "driver/cores.h"

#include <windows.h>

long usable_cores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        long count = 0;
        for (; process; process &= process - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<long>(info.dwNumberOfProcessors) : 1;
}

// The heap gives large blocks back at once, and a job's memory cap counts
// what is used, not what is reserved: nothing to fit.
long fit_threads_to_memory(long threads) {
    return threads;
}
