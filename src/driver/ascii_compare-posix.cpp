#include "driver/ascii_compare.h"

#include <strings.h>

int ascii_casecmp(const char* a, const char* b) {
    return strcasecmp(a, b);
}
