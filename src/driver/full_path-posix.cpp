#include "driver/full_path.h"

#include "base/alloc.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

char* full_path(const char* path) {
    if (path[0] == '/')
        return mem_strdup(path);
    const std::size_t length = std::strlen(path);
    for (std::size_t room = 256;; room *= 2) {
        char* full = static_cast<char*>(mem_alloc(room + length + 2));
        if (!full)
            return nullptr;
        if (getcwd(full, room)) {
            const std::size_t at = std::strlen(full);
            full[at] = '/';
            std::memcpy(full + at + 1, path, length + 1);
            return full;
        }
        mem_free(full);
        if (errno != ERANGE)
            return nullptr;
    }
}
