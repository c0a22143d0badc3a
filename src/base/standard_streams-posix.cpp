#include "base/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void open_closed_standard_streams() {
    // In order: open() takes the lowest free descriptor, so each one opened
    // here lands where it is missing.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
        int opened = open("/dev/null", flags);
        // Without a null device the place is still taken, so that no file
        // gets it: writes to a folder fail, and are reported as lost output.
        if (opened < 0)
            opened = open("/", O_RDONLY | O_DIRECTORY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}
