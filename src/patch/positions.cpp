#include "patch/passes.h"
#include "patch/position_tracker.h"

int line_of(const char* begin, const char* pos) {
    if (!pos || pos < begin)
        return 0;
    int line = 1;
    for (const char* p = begin; p < pos; ++p)
        line += *p == '\n';
    return line;
}

int column_of(const char* begin, const char* pos) {
    if (!pos || pos < begin)
        return 0;
    // A position on a line end is reported on the character before it.
    while (pos != begin && (*pos == '\n' || *pos == '\r'))
        --pos;
    const char* start = pos;
    while (start != begin && start[-1] != '\n' && start[-1] != '\r')
        --start;
    int width = 0;
    for (const char* p = start; p <= pos; ++p)
        width = *p == '\t' ? width + 4 - width % 4 : width + 1;
    return width + 1;
}

void PositionTracker::pass(const char* from, const char* to) {
    int line = line_;
    int width = width_;
    for (; from < to; ++from) {
        const char c = *from;
        if (c == '\n' || c == '\r') {
            // The first of a run of line ends remembers where its line ended.
            if (width > 0)
                break_column_ = width + 1;
            width = 0;
            line += c == '\n';
        } else if (c == '\t') {
            width += 4 - width % 4;
        } else {
            ++width;
        }
    }
    line_ = line;
    width_ = width;
}
