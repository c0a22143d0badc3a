// How many threads the machine lets this process run at once.
#pragma once

// The processors this process may run on (its affinity), at least 1.
long usable_cores();
