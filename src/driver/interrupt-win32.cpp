#include "driver/interrupt.h"

// Nothing is written ahead on Windows (see file_io-win32.cpp): Ctrl-C ends
// the process as it always has.
bool InterruptWatch::start(void (*)(void*), void*) {
    return false;
}

void InterruptWatch::stop() {}
void InterruptWatch::finish() {}
