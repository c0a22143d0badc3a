#include "base/console.h"
#include "reference/reference.h"

#include <cstring>

bool reference_remove_rel_ops(SourceText& source, bool& modified) {
    static const char kQualifier[] = "rel_ops::";
    constexpr std::size_t kLength = sizeof kQualifier - 1;
    char* const begin = source.text;
    // Every search starts again at the beginning: a deletion may join the
    // bytes around it into a new occurrence.
    while (char* match = std::strstr(begin, kQualifier)) {
        say("\npatch: removing '%s' (ln %lld, col %lld)", kQualifier, line_of(begin, match),
            column_of(begin, match));
        modified = true;
        std::memmove(match, match + kLength, std::strlen(match + kLength) + 1);
    }
    return true;
}
