#include "driver/file_identity.h"

#include "base/wide_path.h"

#include <windows.h>

bool file_identity(const char* path, FileIdentity* identity) {
    // The exact name, as reading it will open it.
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return false;
    // No access asked for: only the attributes are read, and nobody who
    // holds the file open is disturbed.
    HANDLE file = CreateFileW(wide.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok)
        return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
