// Choosing which walked entries are source files, and patching them.
#pragma once

#include "walk/walk.h"

// True when the text after the path's last '.' is a source extension
// (h, c, hpp, cpp, hxx, cxx, inl, cc, moc), ignoring ASCII case.
bool is_source_path(const char* path);

// The walk callback: patches selected files; ends the process with status -1
// when one cannot be patched.
void select_and_patch(DirEntry& entry);
