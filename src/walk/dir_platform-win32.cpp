// The Windows find API behind the walker's interface: entries come in the
// order the filesystem lists them. Names travel exactly: the wide functions
// throughout, UTF-8 towards the walker, so that no name is ever swapped for
// a lookalike the ANSI code page happens to have.
#include "walk/dir_platform.h"
#include "walk/walk.h"

#include "base/wide_path.h"

#include <cwchar>
#include <io.h>
#include <windows.h>

const char kDirSeparator = '\\';

bool needs_separator(const char* directory, std::size_t length) {
    const char last = directory[length - 1];
    const bool drive_alone = length == 2 && last == ':' &&
                             ((directory[0] >= 'A' && directory[0] <= 'Z') ||
                              (directory[0] >= 'a' && directory[0] <= 'z'));
    return last != '\\' && last != '/' && !drive_alone;
}

static_assert(kMaxFoundName >= 3 * MAX_PATH, "a found name in UTF-8 fits");

namespace {

// The search handle itself serves as the opaque state: nothing to allocate.
FindHandle to_find_handle(HANDLE handle) {
    return static_cast<FindState*>(handle);
}

// Closes a search unless it is handed on.
class SearchOwner {
  public:
    explicit SearchOwner(HANDLE handle) : handle_(handle) {}
    ~SearchOwner() {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindClose(handle_);
    }
    SearchOwner(const SearchOwner&) = delete;
    SearchOwner& operator=(const SearchOwner&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

  private:
    HANDLE handle_;
};

FileTime file_time_of(const FILETIME& time) {
    FileTime result;
    result.low = time.dwLowDateTime;
    result.high = time.dwHighDateTime;
    return result;
}

// `none` only when the name cannot be given in UTF-8 within the room, which
// the room rules out. A name no Windows file system gives but Wine passes on
// from Unix is never joined to its folder's path: with '\' or '/' it would
// name another file, with '*' or '?' it would be a pattern (a folder so
// named lists nothing), with ':' a stream, and '"', '<', '>' and '|' open
// nothing.
FindResult describe(const WIN32_FIND_DATAW& data, FoundFile* found) {
    const std::size_t length = wcsnlen(data.cFileName, MAX_PATH);
    if (wcscspn(data.cFileName, L"\\/*?\"<>|:") < length)
        return FindResult::unjoinable;
    if (!narrow_name(data.cFileName, length, found->name, sizeof found->name))
        return FindResult::none;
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
    return FindResult::found;
}

} // namespace

FindResult find_first(const char* pattern, FindHandle* handle, FoundFile* found) {
    *handle = nullptr;
    WideText wide;
    switch (wide.set_path(pattern)) {
    case WideResult::ok:
        break;
    case WideResult::not_text:
        return FindResult::none;
    case WideResult::no_memory:
        return FindResult::no_memory;
    }
    WIN32_FIND_DATAW data;
    SearchOwner search(FindFirstFileW(wide.get(), &data));
    // No match, a missing or unreadable directory: all list nothing.
    if (search.get() == INVALID_HANDLE_VALUE)
        return FindResult::none;
    const FindResult described = describe(data, found);
    if (described == FindResult::found)
        *handle = to_find_handle(search.release());
    return described;
}

FindResult find_next(FindHandle handle, FoundFile* found) {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(static_cast<HANDLE>(handle), &data))
        return FindResult::none; // the end, or an error: what was listed stands
    return describe(data, found);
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

int access_found(FindHandle, const FoundFile&, const char* path, int mode) {
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return -1;
    return _waccess(wide.get(), mode) == 0 ? 0 : -1;
}
