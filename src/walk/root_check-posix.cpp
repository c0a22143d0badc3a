#include "walk/root_check.h"

#include <sys/stat.h>

RootKind root_kind(const char* root) {
    struct stat info;
    if (stat(root, &info) != 0)
        return RootKind::missing;
    return S_ISDIR(info.st_mode) ? RootKind::directory : RootKind::not_directory;
}
