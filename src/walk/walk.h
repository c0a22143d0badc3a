// Depth-first enumeration of a directory tree with an explicit stack of
// directory iterators; every entry, file or directory, goes to a callback.
#pragma once

#include "walk/dir_platform.h"

#include <cstdint>

// Calendar time of a file; all fields -1 when unknown or not convertible.
struct FileStamp {
    std::int16_t month = -1;
    std::int16_t day = -1;
    std::int16_t year = -1;
    std::int16_t hour = -1;
    std::int16_t minute = -1;
    std::int16_t second = -1;
};

struct DirEntry {
    char* path = nullptr; // owned full path, or null
    bool present = false;
    bool is_directory = false;
    std::uint32_t access = 0; // 2: writable, 5: readable
    std::uint32_t size_low = 0;
    std::uint32_t size_high = 0;
    FileStamp created;
    FileStamp accessed;
    FileStamp written;
    // A symbolic link or junction: reaches the callback, is never entered.
    bool is_link = false;

    DirEntry() = default;
    DirEntry(const DirEntry&) = delete;
    DirEntry& operator=(const DirEntry&) = delete;
    ~DirEntry();

    // Stores a copy of `text` (null releases the path); false when out of memory.
    bool set_path(const char* text);
};

class DirIterator {
  public:
    // Null when the object itself cannot be allocated. A pattern that cannot
    // be allocated, or an empty path, leaves an iterator that lists nothing.
    static DirIterator* create(const char* directory);
    static void destroy(DirIterator* iterator);

    // True means no error (then entry.present tells whether an entry came);
    // false means the walk must stop.
    bool first(DirEntry& entry);
    bool next(DirEntry& entry);

    const char* pattern() const { return pattern_; }

  private:
    explicit DirIterator(const char* directory);
    ~DirIterator();
    bool fill(DirEntry& entry);

    char* pattern_ = nullptr;
    FindHandle handle_ = nullptr;
    bool started_ = false; // a failed start stays failed: next lists nothing
    FoundFile found_;
};

using WalkCallback = void (*)(DirEntry& entry);

// Hands every entry below `root` to `callback`; false when the walk failed
// (out of memory, or a file time that cannot be converted).
bool walk_tree(const char* root, WalkCallback callback);
