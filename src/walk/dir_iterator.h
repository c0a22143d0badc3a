// The walk's per-directory iterator over the platform's search. Internal to
// the walk (and its tests): walk.h is what the walk's users need.
#pragma once

#include "walk/dir_platform.h"
#include "walk/walk.h"

class DirIterator {
  public:
    // Null when out of memory: the object or the search pattern of a
    // non-empty path cannot be allocated. An empty path has nothing to name
    // and gives an iterator that lists nothing.
    static DirIterator* create(const char* directory);
    static void destroy(DirIterator* iterator);

    // True means no error (then entry.present tells whether an entry came);
    // false means the walk must stop (out of memory, a time with no
    // calendar date, or a name holding a separator), and then entry.present
    // is false.
    bool first(DirEntry& entry);
    bool next(DirEntry& entry);

    const char* pattern() const { return pattern_; }
    // After first(): false when the directory could not be opened at all
    // (gone, not a directory, no right to list it, no descriptor or memory
    // left), which first() tells as an empty listing.
    bool opened() const { return handle_ != nullptr; }

  private:
    explicit DirIterator(const char* directory);
    ~DirIterator();
    bool fill(DirEntry& entry);

    char* pattern_ = nullptr;
    FindHandle handle_ = nullptr;
    bool started_ = false; // a failed start stays failed: next lists nothing
    FoundFile found_;
};
