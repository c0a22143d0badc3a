// POSIX directory listing behind the find-style interface: a directory is read
// whole at the first call and its names handed out sorted in byte order, so
// every machine lists a tree the same way. The listing is read with getdents64
// into mem_alloc buffers (opendir would take its buffer from malloc), so that
// every allocation of the walk can be made to fail by a test.
#include "walk/dir_platform.h"
#include "walk/walk.h"

#include "base/alloc.h"
#include "base/mem_array.h"
#include "base/mem_ptr.h"
#include "base/unique_fd-posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

const char kDirSeparator = '/';

// '\\' is a byte of a name like any other.
bool needs_separator(const char* directory, std::size_t length) {
    return directory[length - 1] != '/';
}

namespace {

struct Name {
    std::size_t offset; // into FindState::names
    unsigned char type; // d_type from the listing
};

} // namespace

struct FindState {
    UniqueFd dir_fd;
    MemArray<char> names;
    MemArray<Name> index;
    std::size_t position = 0;
};

namespace {

struct DestroyFindState {
    void operator()(FindState* state) const {
        state->~FindState();
        mem_free(state);
    }
};
using FindStatePtr = std::unique_ptr<FindState, DestroyFindState>;

// A time as this layer keeps it in a FileTime: seconds since 1970-01-01 UTC,
// signed, split in halves. Unlike a Windows file time this spans every year
// a stamp can show.
FileTime file_time_of(long long seconds) {
    const unsigned long long bits = static_cast<unsigned long long>(seconds);
    FileTime time;
    time.low = static_cast<std::uint32_t>(bits);
    time.high = static_cast<std::uint32_t>(bits >> 32);
    return time;
}

// Fills `found` for one listed name; false when the entry has vanished. An
// entry that cannot be examined (its folder can be listed but not searched)
// is described by the listing alone: its type, no size, the first second of
// 1970 for its times.
bool describe(FindState* state, const Name& name, FoundFile* found) {
    const char* text = state->names.data() + name.offset;
    const int dir_fd = state->dir_fd.get();
    struct statx info;
    bool is_link = false;
    bool examined = true;
    if (name.type == DT_LNK || name.type == DT_UNKNOWN) {
        if (statx(dir_fd, text, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) == 0) {
            is_link = S_ISLNK(info.stx_mode);
        } else if (errno == ENOENT) {
            return false;
        } else {
            examined = false;
            is_link = name.type == DT_LNK;
        }
    }
    if (examined && !is_link && name.type != DT_UNKNOWN) {
        if (statx(dir_fd, text, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
            if (errno == ENOENT)
                return false;
            examined = false;
        }
    } else if (examined && is_link) {
        // Reported as what it points at; a dangling link stays a plain entry.
        struct statx target;
        if (statx(dir_fd, text, 0, STATX_BASIC_STATS | STATX_BTIME, &target) == 0)
            info = target;
    }
    if (!examined) {
        std::memset(&info, 0, sizeof info);
        info.stx_mode = name.type == DT_DIR && !is_link ? S_IFDIR : S_IFREG;
    }
    std::size_t length = std::strlen(text);
    if (length >= sizeof found->name)
        length = sizeof found->name - 1;
    std::memcpy(found->name, text, length);
    found->name[length] = '\0';
    found->attributes = 0;
    if (S_ISDIR(info.stx_mode))
        found->attributes |= kAttrDirectory;
    if (is_link)
        found->attributes |= kAttrReparsePoint;
    found->size_low = static_cast<std::uint32_t>(info.stx_size);
    found->size_high = static_cast<std::uint32_t>(info.stx_size >> 32);
    const struct statx_timestamp& birth =
        (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    found->created = file_time_of(birth.tv_sec);
    found->accessed = file_time_of(info.stx_atime.tv_sec);
    found->written = file_time_of(info.stx_mtime.tv_sec);
    return true;
}

// Reads every name of the directory; false when out of memory.
bool list_names(FindState* state) {
    constexpr std::size_t kChunk = 32768;
    MemPtr<char[]> chunk(static_cast<char*>(mem_alloc(kChunk)));
    if (!chunk)
        return false;
    for (;;) {
        ssize_t got = getdents64(state->dir_fd.get(), chunk.get(), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true; // the end, or a read error: what was listed stands
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* entry =
                reinterpret_cast<const struct dirent64*>(chunk.get() + at);
            at += entry->d_reclen;
            const std::size_t length = std::strlen(entry->d_name) + 1;
            if (!state->names.reserve_more(length) ||
                !state->index.push_back(Name{state->names.size(), entry->d_type}))
                return false;
            state->names.append(entry->d_name, length);
        }
    }
}

} // namespace

FindResult find_first(const char* pattern, FindHandle* handle, FoundFile* found) {
    *handle = nullptr;
    std::size_t length = std::strlen(pattern);
    if (length == 0 || pattern[length - 1] != '*')
        return FindResult::none;
    MemPtr<char[]> directory(static_cast<char*>(mem_alloc(length)));
    if (!directory)
        return FindResult::no_memory;
    std::memcpy(directory.get(), pattern, length - 1);
    directory[length - 1] = '\0';

    void* block = mem_alloc(sizeof(FindState));
    if (!block)
        return FindResult::no_memory;
    FindStatePtr state(new (block) FindState());
    state->dir_fd.reset(open(directory.get(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!state->dir_fd)
        return FindResult::none;
    if (!list_names(state.get()))
        return FindResult::no_memory;
    const char* names = state->names.data();
    std::sort(state->index.begin(), state->index.end(), [names](const Name& a, const Name& b) {
        return std::strcmp(names + a.offset, names + b.offset) < 0;
    });
    FindResult result = find_next(state.get(), found);
    if (result == FindResult::found)
        *handle = state.release();
    return result;
}

FindResult find_next(FindHandle state, FoundFile* found) {
    while (state->position < state->index.size()) {
        if (describe(state, state->index[state->position++], found))
            return FindResult::found;
    }
    return FindResult::none;
}

void find_close(FindHandle state) {
    FindStatePtr owned(state);
}

bool file_time_to_system_time(const FileTime& time, SystemTime* out) {
    const long long seconds =
        static_cast<long long>((static_cast<unsigned long long>(time.high) << 32) | time.low);
    // Whole days and the second in the day, rounding towards the past.
    long long days = seconds / 86400;
    long long in_day = seconds % 86400;
    if (in_day < 0) {
        in_day += 86400;
        --days;
    }
    // Civil date from a day count since 1970-01-01 (proleptic Gregorian
    // calendar).
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long day_of_era = days - era * 146097;
    long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    long long year = year_of_era + era * 400;
    long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    long long month_index = (5 * day_of_year + 2) / 153;
    long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    if (month <= 2)
        ++year;
    // The stamp's year is a signed 16-bit field.
    if (year < 0 || year > 32767)
        return false;
    out->year = static_cast<std::uint16_t>(year);
    out->month = static_cast<std::uint16_t>(month);
    out->day = static_cast<std::uint16_t>(day);
    out->hour = static_cast<std::uint16_t>(in_day / 3600);
    out->minute = static_cast<std::uint16_t>(in_day / 60 % 60);
    out->second = static_cast<std::uint16_t>(in_day % 60);
    return true;
}

int access_found(FindHandle handle, const FoundFile& found, const char*, int mode) {
    const int how = mode == kAccessTestBoth    ? R_OK | W_OK
                    : mode == kAccessTestWrite ? W_OK
                    : mode == kAccessTestRead  ? R_OK
                                               : F_OK;
    // As access() on the full path: links followed, the real user's rights.
    return faccessat(handle->dir_fd.get(), found.name, how, 0) == 0 ? 0 : -1;
}
