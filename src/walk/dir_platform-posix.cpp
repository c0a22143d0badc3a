// POSIX directory listing behind the find-style interface: a directory is read
// whole at the first call and its names handed out sorted in byte order, so
// every machine lists a tree the same way. The listing is read with getdents64
// into mem_alloc buffers (opendir would take its buffer from malloc), so that
// every allocation of the walk can be made to fail by a test.
#include "walk/dir_platform.h"

#include "base/alloc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char kDirSeparator = '/';

namespace {

struct Name {
    std::size_t offset; // into FindState::names
    unsigned char type; // d_type from the listing
};

} // namespace

struct FindState {
    int dir_fd = -1;
    char* names = nullptr;
    std::size_t names_used = 0;
    std::size_t names_room = 0;
    Name* index = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
    std::size_t position = 0;
};

namespace {

// Grows a mem_alloc block to hold at least `wanted` items; false when out of memory.
template <class T> bool grow(T*& block, std::size_t& room, std::size_t used, std::size_t wanted) {
    if (wanted <= room)
        return true;
    std::size_t new_room = std::max(wanted, room * 2 + 64);
    T* bigger = static_cast<T*>(mem_alloc(new_room * sizeof(T)));
    if (!bigger)
        return false;
    if (used)
        std::memcpy(bigger, block, used * sizeof(T));
    mem_free(block);
    block = bigger;
    room = new_room;
    return true;
}

void release(FindState* state) {
    if (state->dir_fd >= 0)
        close(state->dir_fd);
    mem_free(state->names);
    mem_free(state->index);
    state->~FindState();
    mem_free(state);
}

FileTime file_time_of(long long seconds, long long nanoseconds) {
    // Seconds from 1601-01-01 to 1970-01-01.
    constexpr long long kEpochShift = 11644473600LL;
    constexpr long long kTicks = 10000000LL;
    FileTime time;
    if (seconds < -kEpochShift || seconds > (0x7fffffffffffffffLL / kTicks) - kEpochShift - 1) {
        time.high = 0xffffffffu; // not convertible, as on Windows
        time.low = 0xffffffffu;
        return time;
    }
    unsigned long long ticks = static_cast<unsigned long long>(seconds + kEpochShift) * kTicks +
                               static_cast<unsigned long long>(nanoseconds / 100);
    time.low = static_cast<std::uint32_t>(ticks);
    time.high = static_cast<std::uint32_t>(ticks >> 32);
    return time;
}

// Fills `found` for one listed name; false when the entry has vanished.
bool describe(FindState* state, const Name& name, FoundFile* found) {
    const char* text = state->names + name.offset;
    int dir_fd = state->dir_fd;
    struct statx info;
    bool is_link = false;
    if (name.type == DT_LNK || name.type == DT_UNKNOWN) {
        if (statx(dir_fd, text, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
            return false;
        is_link = S_ISLNK(info.stx_mode);
    }
    if (!is_link && name.type != DT_UNKNOWN) {
        if (statx(dir_fd, text, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
            return false;
    } else if (is_link) {
        // Reported as what it points at; a dangling link stays a plain entry.
        struct statx target;
        if (statx(dir_fd, text, 0, STATX_BASIC_STATS | STATX_BTIME, &target) == 0)
            info = target;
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
    found->created = file_time_of(birth.tv_sec, birth.tv_nsec);
    found->accessed = file_time_of(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
    found->written = file_time_of(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    return true;
}

// Reads every name of the directory; false when out of memory.
bool list_names(FindState* state) {
    constexpr std::size_t kChunk = 32768;
    char* chunk = static_cast<char*>(mem_alloc(kChunk));
    if (!chunk)
        return false;
    bool ok = true;
    for (;;) {
        ssize_t got = getdents64(state->dir_fd, chunk, kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the end, or a read error: what was listed stands
        for (ssize_t at = 0; ok && at < got;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(chunk + at);
            at += entry->d_reclen;
            std::size_t length = std::strlen(entry->d_name) + 1;
            ok = grow(state->names, state->names_room, state->names_used,
                      state->names_used + length) &&
                 grow(state->index, state->room, state->count, state->count + 1);
            if (!ok)
                break;
            std::memcpy(state->names + state->names_used, entry->d_name, length);
            state->index[state->count++] = Name{state->names_used, entry->d_type};
            state->names_used += length;
        }
        if (!ok)
            break;
    }
    mem_free(chunk);
    return ok;
}

} // namespace

FindResult find_first(const char* pattern, FindHandle* handle, FoundFile* found) {
    *handle = nullptr;
    std::size_t length = std::strlen(pattern);
    if (length == 0 || pattern[length - 1] != '*')
        return FindResult::none;
    char* directory = static_cast<char*>(mem_alloc(length));
    if (!directory)
        return FindResult::no_memory;
    std::memcpy(directory, pattern, length - 1);
    directory[length - 1] = '\0';

    void* block = mem_alloc(sizeof(FindState));
    if (!block) {
        mem_free(directory);
        return FindResult::no_memory;
    }
    FindState* state = new (block) FindState();
    state->dir_fd = open(directory, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    mem_free(directory);
    if (state->dir_fd < 0) {
        release(state);
        return FindResult::none;
    }
    if (!list_names(state)) {
        release(state);
        return FindResult::no_memory;
    }
    const char* names = state->names;
    std::sort(state->index, state->index + state->count, [names](const Name& a, const Name& b) {
        return std::strcmp(names + a.offset, names + b.offset) < 0;
    });
    FindResult result = find_next(state, found);
    if (result != FindResult::found) {
        release(state);
        return result;
    }
    *handle = state;
    return result;
}

FindResult find_next(FindHandle state, FoundFile* found) {
    while (state->position < state->count) {
        if (describe(state, state->index[state->position++], found))
            return FindResult::found;
    }
    return FindResult::none;
}

void find_close(FindHandle state) {
    release(state);
}

bool file_time_to_system_time(const FileTime& time, SystemTime* out) {
    unsigned long long ticks = (static_cast<unsigned long long>(time.high) << 32) | time.low;
    if (ticks >> 63)
        return false;
    unsigned long long seconds = ticks / 10000000ULL;
    long long days = static_cast<long long>(seconds / 86400ULL) - 134774LL; // from 1970-01-01
    unsigned long long in_day = seconds % 86400ULL;
    // Civil date from a day count (proleptic Gregorian calendar).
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
    out->year = static_cast<std::uint16_t>(year);
    out->month = static_cast<std::uint16_t>(month);
    out->day = static_cast<std::uint16_t>(day);
    out->hour = static_cast<std::uint16_t>(in_day / 3600);
    out->minute = static_cast<std::uint16_t>(in_day / 60 % 60);
    out->second = static_cast<std::uint16_t>(in_day % 60);
    return true;
}

int access_path(const char* path, int mode) {
    const int how = mode == 6 ? R_OK | W_OK : mode == 2 ? W_OK : mode == 4 ? R_OK : F_OK;
    return access(path, how) == 0 ? 0 : -1;
}
