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

} // namespace

bool fix_template_params(SourceText& source, bool& modified, RepairLog* log,
                         DefaultReading defaults) {
    const bool notices = !log || log->print_notices;
    const bool diagnostics = !log || log->print_diagnostics;
    auto report = [&](Finding finding, const char* at) {
        if (log)
            log->found(finding, static_cast<std::size_t>(at - source.text));
    };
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
                if (notices) {
                    at.move_to(p);
                    say(msg::kTemplateFix, at.line(), at.column());
                }
                report(Finding::template_fix, p);
                if (log)
                    log->edited(static_cast<std::size_t>(p - begin), 8, 8);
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
                if (diagnostics) {
                    at.move_to(p);
                    warn(msg::kTemplateWarning, at.line(), at.column());
                }
                report(Finding::template_warning, p);
                break;
            }
            // A default argument runs to the next ',' or '>', read flat or
            // through its brackets; where those cannot be matched it is read
            // flat, with that reading's errors.
            char* q = defaults == DefaultReading::nested ? nested_default_end(p + 1) : nullptr;
            if (!q) {
                q = p + 1;
                while (*q != '\0' && *q != '<' && *q != ',' && *q != '>')
                    ++q;
            }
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
