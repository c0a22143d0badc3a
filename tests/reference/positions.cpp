#include "reference/reference.h"

long long line_of(const char* begin, const char* pos) {
    if (!pos || pos < begin)
        return 0;
    long long line = 1;
    for (const char* p = begin; p < pos; ++p)
        line += *p == '\n';
    return line;
}

long long column_of(const char* begin, const char* pos) {
    if (!pos || pos < begin)
        return 0;
    // A position on a line end is reported on the character before it.
    while (pos != begin && (*pos == '\n' || *pos == '\r'))
        --pos;
    const char* start = pos;
    while (start != begin && start[-1] != '\n' && start[-1] != '\r')
        --start;
    long long width = 0;
    for (const char* p = start; p <= pos; ++p)
        width = *p == '\t' ? width + 4 - width % 4 : width + 1;
    return width + 1;
}
