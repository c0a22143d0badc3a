// --files-from: the paths of a list file or of standard input.
#pragma once

#include "base/mem_array.h"

class PathList {
  public:
    PathList() = default;
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;
    ~PathList();

    enum class Result { ok, unreadable, holds_nul, no_memory };

    // Reads `from` ("-": standard input; a file, a pipe or any stream that
    // can be read) and splits it into paths: one a line (a CR before the
    // LF is dropped) or, with `nul`, between NUL bytes. Empty entries and a
    // UTF-8 byte order mark in front are skipped. A list of lines that
    // holds a NUL byte is refused: it is a NUL-separated list read without
    // -0, whose first path alone would be read.
    Result read(const char* from, bool nul);

    const MemArray<const char*>& paths() const { return paths_; }

  private:
    char* text_ = nullptr;
    MemArray<const char*> paths_;
};
