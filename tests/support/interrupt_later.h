// Test support for the probe: the interrupt a user gives from the terminal
// (POSIX: SIGINT to the process; Windows: Ctrl-C on its console), raised by
// the process itself after a delay, from a thread of its own.
#pragma once

// Call before the run starts. Windows: the process gets a console of its
// own first (Ctrl-C reaches only the processes of a console, and under
// Wine only the caller's own), its standard handles staying as they were.
void interrupt_later(long microseconds);
