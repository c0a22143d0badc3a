#include "base/standard_streams.h"

void open_closed_standard_streams() {
    // Nothing to open: files are opened by handle, never as C library
    // descriptors, so no file can take the place of a missing standard
    // handle, which the C library keeps as descriptor 0, 1 or 2 without a
    // handle. The console drops what would be written to it
    // (stream_has_target).
}
