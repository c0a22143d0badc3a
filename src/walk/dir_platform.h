// The directory operations the walk's iterator needs, shaped after the
// Windows find API. One implementation per platform: dir_platform-posix.cpp
// and dir_platform-win32.cpp; only the iterator (dir_iterator.h and .cpp)
// and the walk's tests use this header.
#pragma once

#include <cstddef>
#include <cstdint>

// A file time as the platform keeps it, split in halves. Windows: 100-
// nanosecond ticks since 1601-01-01 00:00 UTC; values with the top bit set
// cannot be converted. POSIX: seconds since 1970-01-01 00:00 UTC, signed;
// converted when the year is 0 to 32767.
struct FileTime {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

// Calendar fields of a file time, in UTC.
struct SystemTime {
    std::uint16_t year, month, day, hour, minute, second;
};

constexpr std::uint32_t kAttrDirectory = 0x10;
// A symbolic link or junction: reported as what it points at, never entered.
constexpr std::uint32_t kAttrReparsePoint = 0x400;

// Room for a name in UTF-8: a Windows name of up to 259 UTF-16 units takes
// at most three bytes a unit.
constexpr int kMaxFoundName = 780;

struct FoundFile {
    char name[kMaxFoundName];
    std::uint32_t attributes;
    std::uint32_t size_high;
    std::uint32_t size_low;
    FileTime created;
    FileTime accessed;
    FileTime written;
};

struct FindState; // the platform's open search
using FindHandle = FindState*;

enum class FindResult {
    found,     // `found` holds the next entry
    none,      // no (further) match, or the directory cannot be listed
    no_memory, // the search could not get the memory it needs
    // The next entry's name holds a separator or another character no
    // Windows name holds, so its path would name some other file or none
    // (Wine lists a Unix name such as "..\\x.h" or "d*" as it is): the walk
    // must not go on as if the listing were whole.
    unjoinable
};

// Whether a name joined to the folder `directory` (`length` bytes, at least
// one) needs kDirSeparator before it: not when the folder ends in a
// separator ('/' on POSIX; '\\' or '/' on Windows), nor on Windows when it
// is a drive alone ("Z:", that drive's current folder, as in "Z:NAME").
bool needs_separator(const char* directory, std::size_t length);

// Starts a search of the directory that `pattern` names (the directory, then
// "*"). On `none` or `no_memory` the handle is left null.
FindResult find_first(const char* pattern, FindHandle* handle, FoundFile* found);
FindResult find_next(FindHandle handle, FoundFile* found);
void find_close(FindHandle handle);

// False when the time cannot be expressed in calendar fields.
bool file_time_to_system_time(const FileTime& time, SystemTime* out);

// The modes of access_found, as the run-time library numbers them.
constexpr int kAccessTestWrite = 2;
constexpr int kAccessTestRead = 4;
constexpr int kAccessTestBoth = 6;

// 0 when `path` may be accessed as `mode` asks (one of the three above).
// `found` is the entry the search `handle` last produced and `path` its full
// path: the platform may ask by either (POSIX asks relative to the open
// directory, which spares a lookup of every folder above it).
int access_found(FindHandle handle, const FoundFile& found, const char* path, int mode);
