// Depth-first enumeration of a directory tree with an explicit stack of
// directory iterators; every entry, file or directory, goes to a callback,
// which says whether the walk goes on. The walk only reports; what an
// outcome means to the user is the caller's business.
#pragma once

#include <cstdint>
#include <type_traits>

// The separator the walk puts between a directory and a name (when the
// directory does not end in one): '/', or '\\' on Windows. Its users take
// the paths it gives apart at it.
extern const char kDirSeparator;

// Calendar time of a file; all fields -1 when unknown or not convertible.
struct FileStamp {
    std::int16_t month = -1;
    std::int16_t day = -1;
    std::int16_t year = -1;
    std::int16_t hour = -1;
    std::int16_t minute = -1;
    std::int16_t second = -1;
};

// Bits of DirEntry::access. Reading sets two bits (0 and 2), so a readable,
// writable entry has kAccessRead | kAccessWrite == 7.
constexpr std::uint32_t kAccessWrite = 2;
constexpr std::uint32_t kAccessRead = 5;

// One entry as the callback sees it. Every field is computed for every entry,
// files and directories alike, whether or not the callback looks at it: the
// access tests, the size and all three times. Nobody may skip them as unused:
// a time that cannot be converted to calendar fields fails the walk, and
// that must not depend on which fields a caller happens to read.
struct DirEntry {
    char* path = nullptr; // owned full path, or null
    bool present = false;
    bool is_directory = false;
    std::uint32_t access = 0; // kAccessWrite, kAccessRead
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

    // Stores a copy of `text` (null releases the path); false when out of
    // memory, and then `path` is null.
    bool set_path(const char* text);
};

enum class WalkVerdict { go_on, stop };

enum class WalkOutcome {
    finished, // every entry below the root reached the callback
    stopped,  // the callback said stop; nothing after that entry was listed
    failed    // out of memory, a file time with no calendar date, or a listed
              // name that holds a separator
};

// The callback sees the entry only during the call and must neither keep nor
// release its path; `context` is handed through unchanged.
using WalkCallback = WalkVerdict (*)(void* context, DirEntry& entry);

// Hands every entry below `root` (not the root itself) to `callback`, the
// entries of a directory in listing order and all of them before anything
// inside its subdirectories. A directory that does not exist or cannot be
// listed yields nothing and is no failure. On every outcome everything the
// walk holds is released before it returns.
WalkOutcome walk_tree(const char* root, WalkCallback callback, void* context);

// walk_tree with up to `listers` threads listing directories ahead of the
// callback: the same entries in the same order to the callback, on the
// calling thread, and the same outcome at the same entry. Only the memory it
// takes differs, and when it is taken; a thread that cannot be started
// leaves its share to the calling thread.
//
// `settle(context)`, when given, is called on the calling thread before a
// directory that could not be opened is tried once more (its listing then
// stands): it waits until what the callback's side holds ahead of the walk
// is released, so that the directory fails only where walk_tree fails.
using WalkSettle = void (*)(void* context);
WalkOutcome walk_tree_ahead(const char* root, long listers, WalkCallback callback, void* context,
                            WalkSettle settle = nullptr);

// The same with any callable that takes a DirEntry& and returns a WalkVerdict
// (or nothing, which means go on).
template <class Visit> WalkOutcome walk_tree(const char* root, Visit& visit) {
    return walk_tree(
        root,
        [](void* context, DirEntry& entry) {
            Visit& v = *static_cast<Visit*>(context);
            if constexpr (std::is_void_v<decltype(v(entry))>) {
                v(entry);
                return WalkVerdict::go_on;
            } else {
                return v(entry);
            }
        },
        &visit);
}
