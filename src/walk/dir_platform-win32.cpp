// The Windows find API behind the walker's interface: entries come in the
// order the filesystem lists them.
#include "walk/dir_platform.h"

#include <cstring>
#include <io.h>
#include <windows.h>

const char kDirSeparator = '\\';

namespace {

// The search handle itself serves as the opaque state: nothing to allocate.
FindHandle to_find_handle(HANDLE handle) {
    return static_cast<FindState*>(handle);
}

FileTime file_time_of(const FILETIME& time) {
    FileTime result;
    result.low = time.dwLowDateTime;
    result.high = time.dwHighDateTime;
    return result;
}

void describe(const WIN32_FIND_DATAA& data, FoundFile* found) {
    std::size_t length = strnlen(data.cFileName, sizeof data.cFileName);
    if (length >= sizeof found->name)
        length = sizeof found->name - 1;
    std::memcpy(found->name, data.cFileName, length);
    found->name[length] = '\0';
    found->attributes = 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        found->attributes |= kAttrDirectory;
    // Junctions and symbolic links; Wine shows a Unix link to a directory so.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        found->attributes |= kAttrReparsePoint;
    found->size_high = data.nFileSizeHigh;
    found->size_low = data.nFileSizeLow;
    found->created = file_time_of(data.ftCreationTime);
    found->accessed = file_time_of(data.ftLastAccessTime);
    found->written = file_time_of(data.ftLastWriteTime);
}

} // namespace

FindResult find_first(const char* pattern, FindHandle* handle, FoundFile* found) {
    *handle = nullptr;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    // No match, a missing or unreadable directory: all list nothing.
    if (search == INVALID_HANDLE_VALUE)
        return FindResult::none;
    describe(data, found);
    *handle = to_find_handle(search);
    return FindResult::found;
}

FindResult find_next(FindHandle handle, FoundFile* found) {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(static_cast<HANDLE>(handle), &data))
        return FindResult::none; // the end, or an error: what was listed stands
    describe(data, found);
    return FindResult::found;
}

void find_close(FindHandle handle) {
    FindClose(static_cast<HANDLE>(handle));
}

bool file_time_to_system_time(const FileTime& time, SystemTime* out) {
    FILETIME file_time;
    file_time.dwLowDateTime = time.low;
    file_time.dwHighDateTime = time.high;
    SYSTEMTIME fields;
    if (!FileTimeToSystemTime(&file_time, &fields))
        return false;
    out->year = fields.wYear;
    out->month = fields.wMonth;
    out->day = fields.wDay;
    out->hour = fields.wHour;
    out->minute = fields.wMinute;
    out->second = fields.wSecond;
    return true;
}

int access_path(const char* path, int mode) {
    return _access(path, mode) == 0 ? 0 : -1;
}
