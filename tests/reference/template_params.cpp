#include "base/console.h"
#include "reference/reference.h"

#include <cstring>
#include <string>

namespace {

// The nested reading, rule by rule: every open bracket on the stack, a '<'
// counted as one only where nothing or a '<' is open.
char* nested_end(char* q) {
    std::string open;
    for (;; ++q) {
        const char c = *q;
        if (c == '\0' || c == ';')
            return nullptr;
        const bool angle_may_open = open.empty() || open.back() == '<';
        if (c == '(' || c == '[' || c == '{' || (c == '<' && angle_may_open)) {
            if (open.size() == static_cast<std::size_t>(kMostDefaultLevels))
                return nullptr;
            open += c;
        } else if (c == ')' || c == ']' || c == '}') {
            const char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (open.empty() || open.back() != opener)
                return nullptr;
            open.pop_back();
        } else if (c == '>' && !open.empty() && open.back() == '<') {
            open.pop_back();
        } else if ((c == '>' || c == ',') && open.empty()) {
            return q;
        }
    }
}

// The pass over `begin`, telling its notices and errors unless `quiet`.
bool template_pass(char* begin, bool& modified, DefaultReading defaults, bool quiet) {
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
                if (!quiet)
                    say("\npatch: template <typename _Ty> fix (ln %lld. col %lld)",
                        line_of(begin, p), column_of(begin, p));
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
                if (!quiet)
                    warn("\nwarning: do not understand template arg list syntax (ln %lld. col "
                         "%lld)\n",
                         line_of(begin, p), column_of(begin, p));
                break;
            }
            // A default argument runs to the next ',' or '>': through its
            // brackets if asked and they match, else flat.
            char* q = defaults == DefaultReading::nested ? nested_end(p + 1) : nullptr;
            if (!q) {
                q = p + 1;
                while (*q != '\0' && *q != '<' && *q != ',' && *q != '>')
                    ++q;
            }
            if (*q == '\0') {
                if (!quiet)
                    warn("\nerror: sick template syntax (ln %lld. col %lld)\n", line_of(begin, q),
                         column_of(begin, q));
                return false;
            }
            if (*q == '<') {
                if (!quiet)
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

} // namespace

bool reference_fix_template_params(SourceText& source, bool& modified) {
    return reference_fix_template_params(source, modified, DefaultReading::flat);
}

// A file whose pass would end in an error when read nested is read flat
// from its start, as without the option.
bool reference_fix_template_params(SourceText& source, bool& modified, DefaultReading defaults) {
    if (defaults == DefaultReading::nested) {
        std::string copy = source.text;
        bool ignored = false;
        if (!template_pass(&copy[0], ignored, DefaultReading::nested, true))
            defaults = DefaultReading::flat;
    }
    return template_pass(source.text, modified, defaults, false);
}
