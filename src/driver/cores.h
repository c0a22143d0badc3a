// How many threads the machine lets this process run at once, and what
// they cost it.
#pragma once

// The processors this process may run on (its affinity), at least 1.
long usable_cores();

// Called before a run starts its threads. Where the process's memory is
// capped (POSIX: an address-space or data limit), the threads take little
// of it: small stacks, and one heap for all rather than a reserved one per
// thread, so that the file at its turn finds what the plain run finds.
// Elsewhere nothing changes.
void fit_threads_to_memory_limit();
