#include "base/console_target.h"

#include <sys/stat.h>
#include <unistd.h>

bool stream_is_terminal(FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool stream_has_target(FILE*) {
    // A closed descriptor was opened on the null device at start.
    return true;
}

bool streams_share_target(FILE* a, FILE* b) {
    struct stat sa, sb;
    if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void stream_set_binary(FILE*) {
    // POSIX streams never translate.
}
