// --files-from: the paths of a list file or of standard input.
#pragma once

#include "base/mem_array.h"

class PathList {
  public:
    PathList() = default;
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;
    ~PathList();

    // Reads `from` ("-": standard input) and splits it into paths: one a
    // line (a CR before the LF is dropped) or, with `nul`, between NUL
    // bytes. Empty entries and a UTF-8 byte order mark in front are
    // skipped. False when the list cannot be read or memory runs out
    // (`*no_memory` says which).
    bool read(const char* from, bool nul, bool* no_memory);

    const MemArray<const char*>& paths() const { return paths_; }

  private:
    char* text_ = nullptr;
    MemArray<const char*> paths_;
};
