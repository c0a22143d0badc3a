#include "base/console_target.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

HANDLE handle_of(FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Windows 10 and later can tell whether two handles name one kernel object,
// which covers pipes; older systems lack the function.
bool same_object(HANDLE a, HANDLE b) {
    using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
    HMODULE kernelbase = GetModuleHandleA("kernelbase.dll");
    if (!kernelbase)
        return false;
    FARPROC found = GetProcAddress(kernelbase, "CompareObjectHandles");
    if (!found)
        return false;
    // Through the generic function type, which converts to any other.
    Compare compare = reinterpret_cast<Compare>(reinterpret_cast<void (*)()>(found));
    return compare(a, b) != FALSE;
}

} // namespace

bool stream_is_terminal(FILE* stream) {
    DWORD mode = 0;
    HANDLE handle = handle_of(stream);
    // A console answers GetConsoleMode; files, pipes and NUL do not.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool stream_has_target(FILE* stream) {
    // Started without the handle (null, or one that was never valid in
    // this process), the C library keeps the descriptor without a handle.
    if (_fileno(stream) < 0)
        return false;
    HANDLE handle = handle_of(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        handle == reinterpret_cast<HANDLE>(-2))
        return false;
    // A handle of no known type answers with no error.
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

bool streams_share_target(FILE* a, FILE* b) {
    HANDLE ha = handle_of(a), hb = handle_of(b);
    if (ha == INVALID_HANDLE_VALUE || hb == INVALID_HANDLE_VALUE)
        return false;
    if (ha == hb)
        return true;
    if (GetFileType(ha) == FILE_TYPE_DISK && GetFileType(hb) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION ia, ib;
        if (!GetFileInformationByHandle(ha, &ia) || !GetFileInformationByHandle(hb, &ib))
            return false;
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
               ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    }
    return same_object(ha, hb);
}

void stream_set_binary(FILE* stream) {
    std::fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}
