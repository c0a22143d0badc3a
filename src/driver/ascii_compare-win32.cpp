#include "driver/ascii_compare.h"

#include <string.h>

int ascii_casecmp(const char* a, const char* b) {
    return _stricmp(a, b);
}
