#include "base/alloc.h"
#include "base/console.h"
#include "reference/reference.h"

#include <cstdio>
#include <cstring>

namespace {

void warn_syntax(const char* begin, const char* p) {
    warn("\nwarning: do not understand for_each syntax (ln %lld. col %lld)\n", line_of(begin, p),
         column_of(begin, p));
}

} // namespace

bool reference_rewrite_for_each(SourceText& source, bool& modified) {
    char* p = source.text;
    for (;;) {
        char* const begin = source.text;
        char* const start = std::strstr(p, "for_each");
        if (!start)
            return true;
        p = skip_space(start + 8);
        if (*p != '(') {
            warn_syntax(begin, p);
            continue;
        }
        p = skip_space(p + 1);
        char* const type = p;
        p = skip_ident(p);
        char* const type_end = p;
        if (!is_space_byte(*p)) {
            warn_syntax(begin, p);
            continue;
        }
        p = skip_space(p);
        char* const variable = p;
        p = skip_ident(p);
        char* const variable_end = p;
        if (!is_space_byte(*p) && *p != ',') {
            warn_syntax(begin, p);
            continue;
        }
        p = skip_space(p);
        if (*p != ',') {
            warn_syntax(begin, p);
            continue;
        }
        p = skip_space(p + 1);
        char* const container = p;
        p = skip_ident(p);
        char* const container_end = p;
        if (!is_space_byte(*p) && *p != ')') {
            warn_syntax(begin, p);
            continue;
        }
        p = skip_space(p);
        if (*p != ')') {
            warn_syntax(begin, p);
            continue;
        }

        const long long line = line_of(begin, start);
        const long long column = column_of(begin, start);
        say("\npatch: for_each fix (ln %lld. col %lld)", line, column);
        modified = true;
        *start = '\0';
        *type_end = '\0';
        *variable_end = '\0';
        *container_end = '\0';
        char counter[256];
        char once[256];
        std::snprintf(counter, sizeof counter, "_patch_%lld_%lld_counter_", line, column);
        std::snprintf(once, sizeof once, "_patch_%lld_%lld_once_", line, column);
        char* rewritten = format_alloc("%sfor(unsigned int %s = 0, %s = 1; %s < %s.size(); ++ %s, "
                                       "%s = 1)for(%s %s = %s[%s]; %s; %s = 0)%s",
                                       begin, counter, once, counter, container, counter, once,
                                       type, variable, container, counter, once, once, p + 1);
        if (!rewritten) {
            warn("error: not enough memory\n");
            return false;
        }
        mem_free(source.text);
        source.text = rewritten;
        p = rewritten; // the search starts again from the beginning
    }
}
