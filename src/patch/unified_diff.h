// A unified diff of one file, as `patch -p1` and `git apply` take it.
#pragma once

#include "base/mem_array.h"
#include "patch/edit_trail.h"

#include <cstddef>

struct Bytes {
    const char* data;
    std::size_t size;
};

// Writes to stdout the diff that turns `before` into `after`, headed
// "--- a/NAME" and "+++ b/NAME". `edits` are where the two differ (sorted,
// apart, `after`'s bytes elsewhere equal to `before`'s): only the lines they
// touch are compared, with three lines of context. Lines keep their ends
// byte for byte (CRLF, zero bytes); a last line without one is marked.
// False, with nothing written, when out of memory.
bool write_unified_diff(const char* name, Bytes before, Bytes after, const MemArray<Edit>& edits);

// The rest of a C-quoted name as git writes one, after its opening quote:
// control bytes, DEL, '"' and '\\' escaped (\n and its kind, other bytes
// in octal), bytes from 0x80 too unless `keep_non_ascii`, then the closing
// quote and a line end.
void say_quoted_rest(const char* text, bool keep_non_ascii);
