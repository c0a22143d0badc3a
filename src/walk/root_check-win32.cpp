#include "walk/root_check.h"

#include "base/wide_path.h"

#include <windows.h>

RootKind root_kind(const char* root) {
    // The exact name, as the walk will open it: no code page in between.
    WideText wide;
    if (wide.set_path(root) != WideResult::ok)
        return RootKind::missing;
    const DWORD attributes = GetFileAttributesW(wide.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RootKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RootKind::directory : RootKind::not_directory;
}
