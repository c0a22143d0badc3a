#include "base/console.h"
#include "base/messages.h"
#include "patch/find_word.h"
#include "patch/passes.h"
#include "patch/position_tracker.h"

#include <cstring>

namespace {

// The ',' or '>' that ends a default argument starting at `q`, outside
// every bracket, or null where brackets cannot be matched. A '<' is a
// bracket only at the top or inside another '<'; inside (), [] or {} it is
// a comparison, and so is a '>' there.
char* nested_default_end(char* q) {
    char open[kMostDefaultLevels];
    int depth = 0;
    for (;; ++q) {
        const char c = *q;
        switch (c) {
        case '\0':
        case ';':
            return nullptr;
        case '(':
        case '[':
        case '{':
            if (depth == kMostDefaultLevels)
                return nullptr;
            open[depth++] = c;
            break;
        case ')':
        case ']':
        case '}':
            if (depth == 0 || open[depth - 1] != (c == ')' ? '(' : c == ']' ? '[' : '{'))
                return nullptr;
            --depth;
            break;
        case '<':
            if (depth == 0 || open[depth - 1] == '<') {
                if (depth == kMostDefaultLevels)
                    return nullptr;
                open[depth++] = c;
            }
            break;
        case '>':
            if (depth == 0)
                return q;
            if (open[depth - 1] == '<')
                --depth;
            break;
        case ',':
            if (depth == 0)
                return q;
            break;
        default:
            break;
        }
    }
}

// The ',', '>', '<' or end of text that ends a default argument starting at
// `q` when it is read flat.
char* flat_default_end(char* q) {
    while (*q != '\0' && *q != '<' && *q != ',' && *q != '>')
        ++q;
    return q;
}

// One run of the pass from `p` on: inside a parameter list when `in_list`.
// A quiet run edits nothing and tells nothing; it answers whether the pass
// reading nested would end in an error.
struct TemplatePass {
    SourceText& source;
    bool& modified;
    RepairLog* log;
    char* end;
    DefaultReading defaults;
    bool quiet;
    // Until the nested reading first ends a default argument elsewhere than
    // the flat one, both readings have done the same.
    bool decided;

    bool run(char* p, bool in_list);
};

bool TemplatePass::run(char* p, bool in_list) {
    const bool notices = !quiet && (!log || log->print_notices);
    const bool diagnostics = !quiet && (!log || log->print_diagnostics);
    char* const begin = source.text;
    auto report = [&](Finding finding, const char* at) {
        if (log && !quiet)
            log->found(finding, static_cast<std::size_t>(at - begin));
    };
    // The replacement keeps the length, and every position reported lies at
    // or after the one before: the lines and columns are counted as we go.
    TextPosition at(begin);
    for (;;) {
        if (!in_list) {
            char* match = find_word(p, end, kTemplateWord);
            if (!match)
                return true;
            p = skip_space(match + 8);
            if (*p != '<')
                continue;
            p = skip_space(p + 1);
            if (*p == '>')
                continue;
        }
        in_list = false;
        for (;;) {
            p = skip_space(p);
            if (end - p >= 8 && std::memcmp(p, "typename", 8) == 0) {
                if (!quiet) {
                    if (notices) {
                        at.move_to(p);
                        say(msg::kTemplateFix, at.line(), at.column());
                    }
                    report(Finding::template_fix, p);
                    if (log)
                        log->edited(static_cast<std::size_t>(p - begin), 8, 8);
                    modified = true;
                    std::memcpy(p, "class   ", 8);
                }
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
                if (diagnostics) {
                    at.move_to(p);
                    warn(msg::kTemplateWarning, at.line(), at.column());
                }
                report(Finding::template_warning, p);
                break;
            }
            // A default argument runs to the next ',' or '>', read flat or
            // through its brackets; where those cannot be matched it is read
            // flat, with that reading's errors. Where the nested reading
            // first goes elsewhere, a quiet run of the rest says whether the
            // file reads nested to its end without an error; if not, the
            // whole pass is the flat one, which it has been up to here.
            char* q = defaults == DefaultReading::nested ? nested_default_end(p + 1) : nullptr;
            if (q && !decided) {
                if (q != flat_default_end(p + 1)) {
                    decided = true;
                    TemplatePass rest{source, modified, nullptr, end, defaults, true, true};
                    if (!rest.run(q + 1, *q == ',')) {
                        defaults = DefaultReading::flat;
                        q = nullptr;
                    }
                }
            }
            if (!q)
                q = flat_default_end(p + 1);
            if (*q == '\0') {
                if (diagnostics) {
                    at.move_to(q);
                    warn(msg::kErrorAt, msg::kSickSyntax, at.line(), at.column());
                }
                report(Finding::sick_template, q);
                return false;
            }
            if (*q == '<') {
                if (diagnostics) {
                    at.move_to(q);
                    warn(msg::kErrorAt, msg::kComplicatedSyntax, at.line(), at.column());
                }
                report(Finding::complicated_template, q);
                return false;
            }
            p = q + 1;
            if (*q == '>')
                break;
        }
    }
}

} // namespace

bool fix_template_params(SourceText& source, bool& modified, RepairLog* log,
                         DefaultReading defaults) {
    char* const begin = source.text;
    TemplatePass pass{source, modified, log, begin + std::strlen(begin), defaults, false, false};
    return pass.run(begin, false);
}
