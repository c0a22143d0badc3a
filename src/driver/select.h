// Choosing which walked entries are source files, and patching them.
#pragma once

#include "walk/walk.h"

// True when the text after the path's last '.' is a source extension
// (h, c, hpp, cpp, hxx, cxx, inl, cc, moc), ignoring ASCII case.
bool is_source_path(const char* path);

// What the walk callback tells the driver about the files it patched.
struct Selection {
    bool file_failed = false; // a file could not be read, repaired or written
};

// The walk callback; `context` is a Selection. Patches each selected file.
// A file that fails gets its path reported after the patcher's own messages,
// is recorded in the Selection, and stops the walk.
WalkVerdict select_and_patch(void* context, DirEntry& entry);
