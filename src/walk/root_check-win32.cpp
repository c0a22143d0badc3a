#include "walk/root_check.h"

#include <windows.h>

RootKind root_kind(const char* root) {
    const DWORD attributes = GetFileAttributesA(root);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RootKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RootKind::directory : RootKind::not_directory;
}
