#include "driver/output_file.h"

#include "base/wide_path.h"

#include <io.h>
#include <windows.h>

namespace {

// The name is UTF-8 inside the program; the narrow open would take it in
// the code page.
std::FILE* open_by_wide_name(const char* path, const wchar_t* mode) {
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return nullptr;
    return _wfopen(wide.get(), mode);
}

} // namespace

std::FILE* open_output_file(const char* path) {
    return open_by_wide_name(path, L"wb");
}

std::FILE* open_input_file(const char* path) {
    return open_by_wide_name(path, L"rb");
}

bool identity_of_stream(std::FILE* stream, FileIdentity* identity) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}
