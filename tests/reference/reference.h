// The repairs in their plainest form: every deletion and every loop rewrite
// starts the search again at the beginning of the text, and every position is
// counted from the start. Quadratic on dense input, but obviously right; the
// production repairs must print and produce exactly what these do.
#pragma once

#include "patch/patch.h"

int reference_line_of(const char* begin, const char* pos);
int reference_column_of(const char* begin, const char* pos);
char* reference_format_alloc(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool reference_fix_template_params(SourceText& source, bool& modified);
bool reference_remove_rel_ops(SourceText& source, bool& modified);
bool reference_rewrite_for_each(SourceText& source, bool& modified);

namespace reference {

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

} // namespace reference
