// Processing of one source file: read it, run the repairs, write it back
// when they changed it.
#pragma once

#include <cstdint>

// The text of one file while the repairs run: an owned, NUL-terminated
// mem_alloc buffer that a repair may edit in place or replace.
struct SourceText {
    char* text = nullptr;

    SourceText() = default;
    explicit SourceText(char* owned) : text(owned) {}
    SourceText(const SourceText&) = delete;
    SourceText& operator=(const SourceText&) = delete;
    ~SourceText();
};

// The file's bytes followed by one NUL, in a new mem_alloc buffer, or null.
// `size`, when given, receives the byte count (which may hold zero bytes).
char* read_whole_file(const char* path, std::uint64_t* size = nullptr);

// True when the file was processed, changed or not; false after an error
// message.
bool patch_file(const char* path);

// The progress line's size: the value and unit for a text of `length` bytes.
struct ShownSize {
    double value;
    const char* unit;
};
ShownSize shown_size(std::uint64_t length);
