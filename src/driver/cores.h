// How many threads the machine lets this process run at once, and what
// they cost it.
#pragma once

// The processors this process may run on (its affinity), at least 1.
long usable_cores();

// Called before a run starts its threads. The memory a thread frees goes
// back to the system, whichever thread held it, rather than staying with
// the thread's heap for its next file: the run's peak is then what the
// read-ahead bound counts (POSIX: large blocks are always mapped, not
// taken from a heap). Where the process's memory is capped (POSIX: an
// address-space or data limit), the threads also take little of it: small
// stacks, and one heap for all rather than a reserved one per thread, so
// that the file at its turn finds what the plain run finds, and no more of
// them than have their stacks in an eighth of the limit. Returns how many
// of `threads` to use: below 2, the run is the plain one.
long fit_threads_to_memory(long threads);
