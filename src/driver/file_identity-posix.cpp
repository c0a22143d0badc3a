#include "driver/file_identity.h"

#include <sys/stat.h>

bool file_identity(const char* path, FileIdentity* identity) {
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    identity->device = static_cast<std::uint64_t>(info.st_dev);
    identity->index = static_cast<std::uint64_t>(info.st_ino);
    return true;
}
