#include "driver/interrupt.h"

// Nothing is written ahead on Windows (see file_io-win32.cpp): Ctrl-C ends
// the process as it always has.
bool InterruptWatch::start(bool) {
    return false;
}

void InterruptWatch::attach(void (*)(void*), void (*)(void*), void*) {}
void InterruptWatch::detach() {}
bool InterruptWatch::interrupted() {
    return false;
}
bool InterruptWatch::output_cut() {
    return false;
}
void InterruptWatch::finish() {}
