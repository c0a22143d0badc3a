#include "patch/file_io.h"

#include "base/alloc.h"

#include <cstdint>
#include <cstring>
#include <windows.h>

const char kTempMarker[] = ".srcmend-";

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The longest name NTFS and FAT take, in characters.
constexpr std::size_t kMaxName = 255;
// One ReadFile or WriteFile moves at most a DWORD's worth; stay well below.
constexpr std::size_t kChunk = std::size_t{1} << 30;

bool write_all(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(size < kChunk ? size : kChunk);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The path of the file behind an open handle: the target when `path` is a
// link. Null when out of memory; a copy of `path` when the system cannot say.
char* final_path_of(HANDLE file, const char* path) {
    DWORD room = MAX_PATH + 8;
    for (int attempt = 0; attempt < 3; ++attempt) {
        char* buffer = static_cast<char*>(mem_alloc(room));
        if (!buffer)
            return nullptr;
        DWORD length = GetFinalPathNameByHandleA(file, buffer, room, FILE_NAME_NORMALIZED);
        if (length > 0 && length < room)
            return buffer;
        mem_free(buffer);
        if (length == 0)
            break;
        room = length + 1; // the size it needs, terminator included
    }
    return mem_strdup(path);
}

// How much of `name` the temporary file's name can keep: all of it, or what
// leaves room for the marker and six characters, cut between characters.
std::size_t kept_length(const char* name, std::size_t length) {
    const std::size_t room = kMaxName - (sizeof kTempMarker - 1) - 6;
    if (length <= room)
        return length;
    std::size_t keep = 0;
    while (keep < room) {
        std::size_t step = IsDBCSLeadByte(static_cast<BYTE>(name[keep])) ? 2 : 1;
        if (keep + step > room)
            break;
        keep += step;
    }
    return keep;
}

// Six characters for a temporary name; a clash only costs another try.
void fill_unique(char* out, unsigned attempt) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    std::uint64_t x = static_cast<std::uint64_t>(counter.QuadPart) ^
                      (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                      (attempt * 0x9e3779b97f4a7c15ULL);
    for (int i = 0; i < 6; ++i) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 29;
        out[i] = kAlphabet[x % (sizeof kAlphabet - 1)];
    }
    out[6] = '\0';
}

// A virus scanner may hold a freshly written file for a moment; a file that
// someone else keeps open stays a failure.
bool move_into_place(const char* temp, const char* target) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        if (attempt == 4 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED))
            return false;
        Sleep(50);
    }
}

} // namespace

char* read_file_bytes(const char* path, std::uint64_t* size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    // Devices such as NUL or COM1 and pipes are no files to patch.
    LARGE_INTEGER length;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length) ||
        length.QuadPart < 0 || static_cast<std::uint64_t>(length.QuadPart) >= SIZE_MAX) {
        CloseHandle(file);
        return nullptr;
    }
    const std::size_t total = static_cast<std::size_t>(length.QuadPart);
    char* buffer = static_cast<char*>(mem_alloc(total + 1));
    if (!buffer) {
        CloseHandle(file);
        return nullptr;
    }
    std::size_t done = 0;
    while (done < total) {
        DWORD chunk = static_cast<DWORD>(total - done < kChunk ? total - done : kChunk);
        DWORD got = 0;
        if (!ReadFile(file, buffer + done, chunk, &got, nullptr) || got == 0) {
            // Fewer bytes than the size said: the file is not read in full.
            mem_free(buffer);
            CloseHandle(file);
            return nullptr;
        }
        done += got;
    }
    CloseHandle(file);
    buffer[total] = '\0';
    *size = total;
    return buffer;
}

ReplaceResult replace_file(const char* path, const char* head, std::size_t head_size,
                           const char* tail, std::size_t tail_size) {
    // Opening for writing without truncating tells whether the file could be
    // written in place (not read-only, not locked against writing, not
    // denied); the handle also leads through a link to the real file.
    HANDLE probe = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return ReplaceResult::open_failed;
    BY_HANDLE_FILE_INFORMATION info;
    bool writable = GetFileType(probe) == FILE_TYPE_DISK &&
                    GetFileInformationByHandle(probe, &info) &&
                    // Checked by hand too: Wine running as root opens it anyway.
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    char* target = writable ? final_path_of(probe, path) : nullptr;
    CloseHandle(probe);
    if (!target)
        return ReplaceResult::open_failed;

    const std::size_t target_length = std::strlen(target);
    const char* separator = std::strrchr(target, '\\');
    if (const char* slash = std::strrchr(target, '/'); slash && (!separator || slash > separator))
        separator = slash;
    const std::size_t name_at = separator ? static_cast<std::size_t>(separator - target) + 1 : 0;
    const std::size_t prefix_length =
        name_at + kept_length(target + name_at, target_length - name_at);
    const std::size_t marker_length = sizeof kTempMarker - 1;
    char* temp = static_cast<char*>(mem_alloc(prefix_length + marker_length + 7));
    if (!temp) {
        mem_free(target);
        return ReplaceResult::open_failed;
    }
    std::memcpy(temp, target, prefix_length);
    std::memcpy(temp + prefix_length, kTempMarker, marker_length);

    // The replacement carries the original's attributes from the start, so
    // the rename keeps them; it is marked for backup, as any change would be.
    const DWORD kept = (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                       FILE_ATTRIBUTE_ARCHIVE;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        fill_unique(temp + prefix_length + marker_length, attempt);
        file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, kept, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        mem_free(temp);
        mem_free(target);
        return ReplaceResult::open_failed;
    }
    bool ok = write_all(file, head, head_size) && write_all(file, tail, tail_size);
    // The file stays the same file to the user: same creation time.
    SetFileTime(file, &info.ftCreationTime, nullptr, nullptr);
    ok = CloseHandle(file) && ok;
    ok = ok && move_into_place(temp, target);
    if (!ok)
        DeleteFileA(temp);
    mem_free(temp);
    mem_free(target);
    return ok ? ReplaceResult::ok : ReplaceResult::write_failed;
}

// Replacing by MoveFileEx frees nothing that could be left to another
// thread: no keeper is used here.
void set_replaced_keeper(ReplacedKeeper*) {}
void close_replaced(std::intptr_t) {}
