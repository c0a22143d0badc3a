#include "base/console.h"
#include "patch/find_word.h"
#include "patch/passes.h"
#include "patch/position_tracker.h"

#include <cstring>

bool fix_template_params(SourceText& source, bool& modified) {
    char* const begin = source.text;
    // The replacement keeps the length, and every position reported lies at
    // or after the one before: the lines and columns are counted as we go.
    char* const end = begin + std::strlen(begin);
    TextPosition at(begin);
    char* p = begin;
    for (;;) {
        char* match = find_word(p, end, kTemplateWord);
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
            if (end - p >= 8 && std::memcmp(p, "typename", 8) == 0) {
                at.move_to(p);
                say("\npatch: template <typename _Ty> fix (ln %lld. col %lld)", at.line(),
                    at.column());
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
                at.move_to(p);
                warn("\nwarning: do not understand template arg list syntax (ln %lld. col %lld)\n",
                     at.line(), at.column());
                break;
            }
            // A default argument runs to the next ',' or '>'; brackets in it
            // cannot be delimited.
            char* q = p + 1;
            while (*q != '\0' && *q != '<' && *q != ',' && *q != '>')
                ++q;
            if (*q == '\0') {
                at.move_to(q);
                warn("\nerror: sick template syntax (ln %lld. col %lld)\n", at.line(), at.column());
                return false;
            }
            if (*q == '<') {
                at.move_to(q);
                warn("\nerror: complicated template syntax (ln %lld. col %lld)\n", at.line(),
                     at.column());
                return false;
            }
            p = q + 1;
            if (*q == '>')
                break;
        }
    }
}
