// The owner of a POSIX file descriptor, for the POSIX platform files.
#pragma once

#include "base/mem_ptr.h"

#include <unistd.h>

struct FdTraits {
    using Handle = int;
    static constexpr int invalid() { return -1; }
    // A descriptor is gone after close even when close reports an error,
    // so it is never retried.
    static bool close(int fd) { return ::close(fd) == 0; }
};

using UniqueFd = UniqueHandle<FdTraits>;
