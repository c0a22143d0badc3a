#include "base/console.h"
#include "reference/reference.h"

#include <cstring>

bool reference_fix_template_params(SourceText& source, bool& modified) {
    char* const begin = source.text;
    char* p = begin;
    for (;;) {
        char* match = std::strstr(p, "template");
        if (!match)
            return true;
        p = skip_space(match + 8);
        if (*p != '<')
            continue;
        p = skip_space(p + 1);
        if (*p == '>')
            continue;
        for (;;) {
            p = skip_space(p);
            if (std::strncmp(p, "typename", 8) == 0) {
                say("\npatch: template <typename _Ty> fix (ln %lld. col %lld)", line_of(begin, p),
                    column_of(begin, p));
                modified = true;
                std::memcpy(p, "class   ", 8);
                p += 8;
            } else {
                p = skip_ident(p); // the kind word: class, int, ...
            }
            p = skip_space(skip_ident(skip_space(p))); // the parameter's name
            if (*p == '>')
                break;
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != '=') {
                warn("\nwarning: do not understand template arg list syntax (ln %lld. col %lld)\n",
                     line_of(begin, p), column_of(begin, p));
                break;
            }
            // A default argument runs to the next ',' or '>'; brackets in it
            // cannot be delimited.
            char* q = p + 1;
            while (*q != '\0' && *q != '<' && *q != ',' && *q != '>')
                ++q;
            if (*q == '\0') {
                warn("\nerror: sick template syntax (ln %lld. col %lld)\n", line_of(begin, q),
                     column_of(begin, q));
                return false;
            }
            if (*q == '<') {
                warn("\nerror: complicated template syntax (ln %lld. col %lld)\n",
                     line_of(begin, q), column_of(begin, q));
                return false;
            }
            p = q + 1;
            if (*q == '>')
                break;
        }
    }
}
