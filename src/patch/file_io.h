// Whole-file reading and the safe replacement of a file's contents; one
// implementation per platform: file_io-posix.cpp and file_io-win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "patch/temp_name.h"

// Reads a regular file (links followed) into a new mem_alloc buffer of
// size + 1 bytes, the last one NUL. Null when the file cannot be opened, is
// not a regular file, or cannot be sized, allocated or read in full.
char* read_file_bytes(const char* path, std::uint64_t* size);

enum class ReplaceResult {
    ok,
    open_failed, // not writable in place, or no temporary file could be made
    write_failed // a write, the flush, the close or the final rename failed
};

// Replaces the contents of `path` with `head` followed by `tail`, atomically:
// the new bytes go to a temporary file in the same directory that then takes
// the original's place. On failure the original is untouched and the
// temporary file is gone. A link is followed: its target is replaced.
ReplaceResult replace_file(const char* path, const char* head, std::size_t head_size,
                           const char* tail, std::size_t tail_size);
