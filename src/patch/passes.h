// The repairs and the helpers they share. Each repair takes the text and the
// file's `modified` flag, sets the flag when it changes the text and returns
// false only after printing an error.
#pragma once

#include "patch/patch.h"

// Line (1 plus the line feeds before pos) and column (first character of a
// line is 2; tabs advance to the next multiple of 4) of pos in the text
// starting at begin; 0 when pos is null or before begin. These count from
// the start on every call: they define the numbers, and the repairs get the
// same ones in a single forward scan from PositionTracker. 64 bits: a text
// may hold more than 2^31 bytes on one line.
long long line_of(const char* begin, const char* pos);
long long column_of(const char* begin, const char* pos);

// A new mem_alloc buffer holding the formatted text, or null when out of
// memory. The buffer starts at the format's length and grows to the length
// the formatter reports, or by 16 bytes when it reports none.
char* format_alloc(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Template parameters introduced by `typename` become `class` and three spaces.
bool fix_template_params(SourceText& source, bool& modified);
// Every `rel_ops::` is deleted.
bool remove_rel_ops(SourceText& source, bool& modified);
// `for_each(Type var, container)` becomes two nested indexed `for` statements.
bool rewrite_for_each(SourceText& source, bool& modified);

// Byte classes shared by the repairs.
inline bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_ident_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
inline char* skip_space(char* p) {
    while (is_space_byte(*p))
        ++p;
    return p;
}
inline char* skip_ident(char* p) {
    while (is_ident_byte(*p))
        ++p;
    return p;
}
inline const char* skip_space(const char* p) {
    return skip_space(const_cast<char*>(p));
}
inline const char* skip_ident(const char* p) {
    return skip_ident(const_cast<char*>(p));
}
