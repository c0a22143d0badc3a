// Reading and replacing files through the wide functions: the exact names the
// walk listed are the ones opened, the link's own target is the one
// replaced, and a long path opens in its "\\?\" form.
#include "fs/file_io.h"

#include "base/alloc.h"
#include "base/mem_ptr.h"
#include "base/unique_handle-win32.h"
#include "base/utf8.h"
#include "base/wide_path.h"

#include <cstdint>
#include <cstring>
#include <windows.h>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A temporary file, removed unless released once it has taken the
// original's place.
struct TempFileTraits {
    using Handle = const wchar_t*;
    static Handle invalid() { return nullptr; }
    static bool close(const wchar_t* path) { return DeleteFileW(path) != 0; }
};
using TempFile = UniqueHandle<TempFileTraits>;

bool write_all(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(size < kMaxIoChunk ? size : kMaxIoChunk);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// The path of the file behind an open handle, in its "\\?\" form, with room
// for a temporary name's suffix: the target when `path` is a link. When the
// system cannot say, `path` itself. False when out of memory.
bool final_path_of(HANDLE file, const char* path, WideText* out) {
    // A path can grow between asking its length and asking again; a few
    // rounds settle it.
    constexpr int kLengthRounds = 3;
    DWORD room = MAX_PATH + 8;
    for (int attempt = 0; attempt < kLengthRounds; ++attempt) {
        const std::size_t units = room + kTempSuffixLength;
        MemPtr<wchar_t[]> buffer(static_cast<wchar_t*>(mem_alloc(units * sizeof(wchar_t))));
        if (!buffer)
            return false;
        DWORD length = GetFinalPathNameByHandleW(file, buffer.get(), room, FILE_NAME_NORMALIZED);
        if (length > 0 && length < room) {
            out->adopt(buffer.release(), length, units);
            return true;
        }
        if (length == 0)
            break;
        room = length + 1; // the size it needs, terminator included
    }
    return out->set_path(path, kTempSuffixLength) == WideResult::ok;
}

// Whether `path` opens the file `info` describes.
bool names_file(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& info) {
    UniqueFileHandle file(CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION other;
    return file && GetFileInformationByHandle(file.get(), &other) &&
           other.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
           other.nFileIndexHigh == info.nFileIndexHigh && other.nFileIndexLow == info.nFileIndexLow;
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A name without its trailing dots and spaces, which Wine drops, and not
// always the same way, from the names of a final path.
std::size_t bare_length(const wchar_t* name, std::size_t length) {
    while (length > 0 && (name[length - 1] == L'.' || name[length - 1] == L' '))
        --length;
    return length;
}

// Whether two paths name the same names, case and trailing dots and spaces
// aside.
bool same_but_dots(const wchar_t* a, std::size_t a_length, const wchar_t* b, std::size_t b_length) {
    std::size_t i = 0, j = 0;
    for (;;) {
        std::size_t a_end = i, b_end = j;
        while (a_end < a_length && !is_separator(a[a_end]))
            ++a_end;
        while (b_end < b_length && !is_separator(b[b_end]))
            ++b_end;
        if (CompareStringOrdinal(a + i, static_cast<int>(bare_length(a + i, a_end - i)), b + j,
                                 static_cast<int>(bare_length(b + j, b_end - j)),
                                 TRUE) != CSTR_EQUAL)
            return false;
        if (a_end == a_length || b_end == b_length)
            return a_end == a_length && b_end == b_length;
        i = a_end + 1;
        j = b_end + 1;
    }
}

// Whether `path`, whose file's final path is `final`, is the file's own
// name: its folder's final path and its last name make up the same path.
// Wine marks no link to a file as a link; its final path is how one shows,
// the target's name and folder instead of the link's.
bool is_own_name(const WideText& path, const WideText& final) {
    const wchar_t* text = path.get();
    std::size_t name_at = path.length();
    while (name_at > 0 && !is_separator(text[name_at - 1]))
        --name_at;
    // The folder: up to the last separator, which stays when it is the
    // root's ("Z:\", "\\?\Z:\", "\"); "." or "Z:." when there is none.
    const bool drive_relative = name_at == 0 && path.length() > 2 && text[1] == L':';
    if (drive_relative)
        name_at = 2;
    const bool current = name_at == 0 || drive_relative;
    std::size_t folder_length = name_at;
    if (!current && folder_length > 1 && text[folder_length - 2] != L':')
        --folder_length;
    wchar_t in_place[MAX_PATH];
    const std::size_t folder_room = folder_length + 2;
    MemPtr<wchar_t[]> long_folder;
    if (folder_room > MAX_PATH) {
        long_folder.reset(static_cast<wchar_t*>(mem_alloc(folder_room * sizeof(wchar_t))));
        if (!long_folder)
            return false;
    }
    wchar_t* folder = long_folder ? long_folder.get() : in_place;
    std::memcpy(folder, text, folder_length * sizeof(wchar_t));
    if (current)
        folder[folder_length++] = L'.';
    folder[folder_length] = L'\0';
    UniqueFileHandle opened(CreateFileW(folder, FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    long_folder.reset();
    // When the system cannot say, "." stands for it, which matches no final
    // path.
    WideText folder_final;
    if (!opened || !final_path_of(opened.get(), ".", &folder_final))
        return false;
    std::size_t final_folder = folder_final.length();
    while (final_folder > 0 && is_separator(folder_final.get()[final_folder - 1]))
        --final_folder;
    const wchar_t* whole = final.get();
    std::size_t final_name_at = final.length();
    while (final_name_at > 0 && !is_separator(whole[final_name_at - 1]))
        --final_name_at;
    return final_name_at > 0 &&
           same_but_dots(whole, final_name_at - 1, folder_final.get(), final_folder) &&
           same_but_dots(whole + final_name_at, final.length() - final_name_at, text + name_at,
                         path.length() - name_at);
}

// How much of `name` the temporary file's name can keep: all of it, or what
// leaves room for the marker and six characters, never half a surrogate pair.
std::size_t kept_length(const wchar_t* name, std::size_t length) {
    const std::size_t room = kMaxName - kTempSuffixLength;
    if (length <= room)
        return length;
    std::size_t keep = room;
    if (name[keep] >= 0xdc00 && name[keep] <= 0xdfff && name[keep - 1] >= 0xd800 &&
        name[keep - 1] <= 0xdbff)
        --keep;
    return keep;
}

// Six characters for a temporary name: one letter case only, since names
// here ignore case.
void fill_unique(wchar_t* out, unsigned attempt) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    const std::uint64_t seed = static_cast<std::uint64_t>(counter.QuadPart) ^
                               (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
    char letters[kTempUniqueLength];
    unique_letters(seed, attempt, kAlphabet, letters);
    for (std::size_t i = 0; i < kTempUniqueLength; ++i)
        out[i] = static_cast<wchar_t>(letters[i]);
    out[kTempUniqueLength] = L'\0';
}

// A virus scanner may hold a freshly written file for a moment; a file that
// someone else keeps open stays a failure.
bool move_into_place(const wchar_t* temp, const wchar_t* target) {
    // Five tries 50 ms apart: long enough for a scanner, short for a user.
    constexpr int kMoveTries = 5;
    constexpr DWORD kMoveWaitMs = 50;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        if (attempt == kMoveTries ||
            (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED))
            return false;
        Sleep(kMoveWaitMs);
    }
}

} // namespace

namespace {

std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

void state_from(const BY_HANDLE_FILE_INFORMATION& info, FileState* state) {
    // Times count 100 ns from 1601: only equality matters here.
    const std::int64_t written = ticks_of(info.ftLastWriteTime);
    const std::int64_t created = ticks_of(info.ftCreationTime);
    state->identity.device = info.dwVolumeSerialNumber;
    state->identity.index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    state->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    state->modified_seconds = written / 10000000;
    state->modified_nanoseconds = written % 10000000 * 100;
    state->changed_seconds = created / 10000000;
    state->changed_nanoseconds = created % 10000000 * 100;
    state->mode = info.dwFileAttributes;
}

bool lacks_room(DWORD error) {
    return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
           error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
}

} // namespace

bool state_of_file(const char* path, FileState* state) {
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return false;
    UniqueFileHandle file(CreateFileW(wide.get(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.get(), &info))
        return false;
    state_from(info, state);
    return true;
}

bool name_gone(const char* path) {
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return false;
    if (GetFileAttributesW(wide.get()) != INVALID_FILE_ATTRIBUTES)
        return false;
    // ERROR_PATH_NOT_FOUND: the folder is gone too.
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    const char* cut = nullptr;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/')
            cut = at;
    if (!cut)
        return true;
    const std::size_t length = static_cast<std::size_t>(cut - path) + 1;
    MemPtr<char[]> folder(static_cast<char*>(mem_alloc(length + 1)));
    if (!folder)
        return false;
    std::memcpy(folder.get(), path, length);
    folder[length] = '\0';
    WideText folder_wide;
    if (folder_wide.set_path(folder.get()) != WideResult::ok)
        return false;
    const DWORD attributes = GetFileAttributesW(folder_wide.get());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

char* read_file_bytes(const char* path, std::uint64_t* size, FileIdentity* identity,
                      std::uint32_t* links, ReadNote* note) {
    ReadNote ignored;
    if (!note)
        note = &ignored;
    note->lacked_room = false;
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return nullptr;
    UniqueFileHandle file(CreateFileW(wide.get(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        note->lacked_room = lacks_room(GetLastError());
        return nullptr;
    }
    // Devices such as NUL or COM1 and pipes are no files to patch.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info))
        return nullptr;
    state_from(info, &note->state);
    const std::uint64_t length =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (length >= SIZE_MAX)
        return nullptr;
    const std::size_t total = static_cast<std::size_t>(length);
    MemPtr<char[]> buffer(static_cast<char*>(mem_alloc(total + 1)));
    if (!buffer) {
        note->lacked_room = true;
        return nullptr;
    }
    std::size_t done = 0;
    while (done < total) {
        DWORD chunk = static_cast<DWORD>(total - done < kMaxIoChunk ? total - done : kMaxIoChunk);
        DWORD got = 0;
        // Fewer bytes than the size said: the file is not read in full.
        if (!ReadFile(file.get(), buffer.get() + done, chunk, &got, nullptr) || got == 0) {
            note->lacked_room = got == 0 && lacks_room(GetLastError());
            return nullptr;
        }
        done += got;
    }
    buffer[total] = '\0';
    *size = total;
    if (identity) {
        identity->device = info.dwVolumeSerialNumber;
        identity->index =
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    if (links)
        *links = info.nNumberOfLinks;
    return buffer.release();
}

char* final_path(const char* path) {
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return nullptr;
    // Folders open too, with the backup flag.
    UniqueFileHandle file(CreateFileW(wide.get(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    WideText final;
    if (!file || !final_path_of(file.get(), path, &final))
        return nullptr;
    const char16_t* units = reinterpret_cast<const char16_t*>(final.get());
    const std::size_t length = utf8_length(units, final.length());
    char* narrow = static_cast<char*>(mem_alloc(length + 1));
    if (narrow)
        utf16_to_utf8(units, final.length(), narrow);
    return narrow;
}

bool leads_elsewhere(const char* path) {
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return false;
    UniqueFileHandle file(CreateFileW(wide.get(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file)
        return false;
    // Only a final path the system gives tells anything: when it cannot
    // say, the empty path stands for it.
    WideText final;
    if (!final_path_of(file.get(), "", &final) || final.length() == 0)
        return false;
    return !is_own_name(wide, final);
}

bool is_exact_utf8_name(const char* name) {
    // A surrogate is ED A0..BF xx; U+FFFD is EF BF BD.
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(name); *at; ++at) {
        if (at[0] == 0xed && at[1] >= 0xa0 && at[1] <= 0xbf)
            return false;
        if (at[0] == 0xef && at[1] == 0xbf && at[2] == 0xbd)
            return false;
    }
    return true;
}

namespace {

// Whether a write failed for want of room on the disk, which files held
// elsewhere by the run may give back.
bool disk_full(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The new contents: `head` followed by `tail`.
struct NewText {
    const char* head;
    std::size_t head_size;
    const char* tail;
    std::size_t tail_size;
};

// Where a file is replaced: the file that a path leads to, by the name the
// system gives it, and what it was like when it was found.
struct Place {
    WideText target; // with room for the temporary file's suffix
    BY_HANDLE_FILE_INFORMATION info;

    // Opening for writing without truncating tells whether the file could
    // be written in place (not read-only, not locked against writing, not
    // denied); the handle also leads through a link to the real file.
    // False: the file cannot be replaced.
    bool find(const char* path) {
        WideText wide;
        if (wide.set_path(path) != WideResult::ok)
            return false;
        UniqueFileHandle probe(
            CreateFileW(wide.get(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!probe)
            return false;
        const bool writable =
            GetFileType(probe.get()) == FILE_TYPE_DISK &&
            GetFileInformationByHandle(probe.get(), &info) &&
            // Checked by hand too: Wine running as root opens it anyway.
            !(info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
        if (!writable || !final_path_of(probe.get(), path, &target))
            return false;
        probe.reset();
        // The name the system gives must lead back to the same file (Wine
        // drops trailing dots and spaces from the names there). Otherwise
        // the path itself is the file's name, unless it is a link, whose
        // target is then unknown: nothing is written anywhere else.
        if (names_file(target.get(), info))
            return true;
        const DWORD attributes = GetFileAttributesW(wide.get());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && names_file(wide.get(), info) &&
               is_own_name(wide, target) &&
               target.set_path(path, kTempSuffixLength) == WideResult::ok;
    }

    // The new text in a new temporary file beside the target: its folder
    // and name (cut short if need be), the marker and six characters. Its
    // path goes to `temp`. On failure nothing is left behind and `*error`
    // holds the system's reason.
    ReplaceResult write_temp(const NewText& text, MemPtr<wchar_t[]>& temp, DWORD* error) const {
        const wchar_t* whole = target.get();
        std::size_t name_at = target.length();
        while (name_at > 0 && !is_separator(whole[name_at - 1]))
            --name_at;
        const std::size_t prefix_length =
            name_at + kept_length(whole + name_at, target.length() - name_at);
        temp.reset(static_cast<wchar_t*>(
            mem_alloc((prefix_length + kTempSuffixLength + 1) * sizeof(wchar_t))));
        if (!temp) {
            *error = ERROR_NOT_ENOUGH_MEMORY;
            return ReplaceResult::open_failed;
        }
        std::memcpy(temp.get(), whole, prefix_length * sizeof(wchar_t));
        for (std::size_t i = 0; i < kTempMarkerLength; ++i)
            temp[prefix_length + i] = static_cast<wchar_t>(kTempMarker[i]);
        wchar_t* unique = temp.get() + prefix_length + kTempMarkerLength;

        // The replacement carries the original's attributes from the start,
        // so the rename keeps them; it is marked for backup, as any change
        // would be.
        const DWORD kept = (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)) |
                           FILE_ATTRIBUTE_ARCHIVE;
        UniqueFileHandle file;
        for (unsigned attempt = 0; attempt < kTempAttempts && !file; ++attempt) {
            fill_unique(unique, attempt);
            file.reset(
                CreateFileW(temp.get(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, kept, nullptr));
            if (!file && GetLastError() != ERROR_FILE_EXISTS &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
        if (!file) {
            *error = GetLastError();
            return ReplaceResult::open_failed;
        }
        TempFile made(temp.get());
        bool ok = write_all(file.get(), text.head, text.head_size) &&
                  write_all(file.get(), text.tail, text.tail_size);
        if (!ok)
            *error = GetLastError();
        // The file stays the same file to the user: same creation time.
        SetFileTime(file.get(), &info.ftCreationTime, nullptr, nullptr);
        if (!file.close() && ok) {
            *error = GetLastError();
            ok = false;
        }
        if (!ok)
            return ReplaceResult::write_failed;
        made.release();
        return ReplaceResult::ok;
    }
};

ReplaceResult replace_once(const char* path, const NewText& text, DWORD* error) {
    *error = ERROR_SUCCESS;
    Place place;
    if (!place.find(path))
        return ReplaceResult::open_failed;
    MemPtr<wchar_t[]> temp;
    const ReplaceResult written = place.write_temp(text, temp, error);
    if (written != ReplaceResult::ok)
        return written;
    TempFile made(temp.get());
    if (!move_into_place(temp.get(), place.target.get())) {
        *error = GetLastError();
        return ReplaceResult::write_failed;
    }
    made.release();
    return ReplaceResult::ok;
}

// A mem_alloc copy of `length` wide units and a terminator.
wchar_t* copy_wide(const wchar_t* text, std::size_t length) {
    wchar_t* copy = static_cast<wchar_t*>(mem_alloc((length + 1) * sizeof(wchar_t)));
    if (copy) {
        std::memcpy(copy, text, length * sizeof(wchar_t));
        copy[length] = L'\0';
    }
    return copy;
}

// The staged paths are kept in their wide form, ready for MoveFileEx.
const wchar_t* wide_of(const char* block) {
    return reinterpret_cast<const wchar_t*>(block);
}

} // namespace

ReplaceResult replace_file(const char* path, const char* head, std::size_t head_size,
                           const char* tail, std::size_t tail_size, const WriteBackAid& aid) {
    const NewText text = {head, head_size, tail, tail_size};
    DWORD error = ERROR_SUCCESS;
    ReplaceResult result = replace_once(path, text, &error);
    // A failed attempt leaves everything as it was; the staged files the
    // caller holds may be the room that was missing.
    if (result != ReplaceResult::ok && aid.room && disk_full(error) && aid.room->release_room()) {
        result = replace_once(path, text, &error);
    }
    return result;
}

// Every write back here is a new file put in place by MoveFileEx.
bool rewritten_in_place(const char*) {
    return false;
}

StagedReplacement::~StagedReplacement() {
    discard();
}

void StagedReplacement::discard() {
    if (temp_)
        DeleteFileW(wide_of(temp_));
    mem_free(temp_);
    mem_free(target_);
    temp_ = nullptr;
    target_ = nullptr;
}

bool StagedReplacement::stage(const char* path, const char* head, std::size_t head_size,
                              const char* tail, std::size_t tail_size) {
    discard();
    const NewText text = {head, head_size, tail, tail_size};
    Place place;
    if (!place.find(path))
        return false; // replace_file tells why
    MemPtr<char[]> target(
        reinterpret_cast<char*>(copy_wide(place.target.get(), place.target.length())));
    MemPtr<wchar_t[]> temp;
    DWORD error = ERROR_SUCCESS;
    if (!target || place.write_temp(text, temp, &error) != ReplaceResult::ok)
        return false;
    temp_ = reinterpret_cast<char*>(temp.release());
    target_ = target.release();
    return true;
}

bool StagedReplacement::commit(ReplacedCloser*) {
    if (!temp_)
        return false;
    if (!move_into_place(wide_of(temp_), wide_of(target_))) {
        discard();
        return false;
    }
    mem_free(temp_);
    temp_ = nullptr;
    mem_free(target_);
    target_ = nullptr;
    return true;
}

// No limit a run could meet: what it holds open is a few handles per thread.
long open_files_allowed() {
    return 1L << 20;
}

// MoveFileEx frees nothing that could be left to another thread: nothing
// is ever handed to a closer here.
void close_replaced(std::intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}
