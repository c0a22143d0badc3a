// The owner of a Windows file handle, for the Windows platform files.
#pragma once

#include "base/mem_ptr.h"

#include <windows.h>

struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    // False when the close failed: the last writes may not have landed.
    static bool close(HANDLE handle) { return CloseHandle(handle) != 0; }
};

using UniqueFileHandle = UniqueHandle<FileHandleTraits>;
