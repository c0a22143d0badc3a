#include "patch/bytes16.h"
#include "patch/position_tracker.h"

void PositionTracker::pass(const char* from, const char* to) {
    long long line = line_;
    long long width = width_;
    const Bytes16 lf = splat16('\n'), cr = splat16('\r'), tab = splat16('\t');
    for (;;) {
        // Runs of ordinary bytes, which only widen the line, sixteen at a time.
        std::size_t plain = 0;
        if (to - from >= 16) {
            const Bytes16 x = load16(from);
            const Flags16 special = flags16((x == lf) | (x == cr) | (x == tab));
            plain = special.any() ? first_flag(special) : 16;
        } else {
            while (from + plain < to && from[plain] != '\n' && from[plain] != '\r' &&
                   from[plain] != '\t')
                ++plain;
        }
        width += static_cast<long long>(plain);
        from += plain;
        if (plain == 16)
            continue;
        if (from == to)
            break;
        const char c = *from++;
        if (c == '\t') {
            width += 4 - width % 4;
            // The tabs after it each advance a whole stop.
            while (from < to && *from == '\t') {
                width += 4;
                ++from;
            }
            continue;
        }
        // The first of a run of line ends remembers where its line ended.
        if (width > 0)
            break_column_ = width + 1;
        width = 0;
        line += c == '\n';
    }
    line_ = line;
    width_ = width;
}
