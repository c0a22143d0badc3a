#include "driver/exclude.h"

#include "base/alloc.h"

#include <cstring>

namespace {

bool is_separator(char c, PathRules rules) {
    return c == '/' || (rules.windows && c == '\\');
}

char folded(char c, PathRules rules) {
    if (rules.windows && c >= 'A' && c <= 'Z')
        return static_cast<char>(c + ('a' - 'A'));
    return c;
}

// Whether `c` lies in [low, high], letter case ignored where the rules say.
bool in_range(char c, char low, char high, PathRules rules) {
    if (c >= low && c <= high)
        return true;
    if (!rules.windows)
        return false;
    const char lower = folded(c, rules);
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
    return (lower >= low && lower <= high) || (upper >= low && upper <= high);
}

// The class at `p` ('['): "[abc]", "[a-z]", "[!a]" or "[^a]", a ']' first in
// it taken as itself, and outside Windows '\' quoting the character after
// it. Whether it holds `c`; `*after` is past its ']', or null when it has
// none (the '[' is then itself).
bool class_holds(const char* p, char c, PathRules rules, const char** after) {
    const char* q = p + 1;
    const bool negated = *q == '!' || *q == '^';
    if (negated)
        ++q;
    bool held = false;
    for (bool first = true;; first = false) {
        if (*q == '\0') {
            *after = nullptr;
            return false;
        }
        if (*q == ']' && !first)
            break;
        if (*q == '\\' && !rules.windows && q[1] != '\0')
            ++q;
        const char low = *q++;
        char high = low;
        if (q[0] == '-' && q[1] != ']' && q[1] != '\0') {
            q += 1;
            if (*q == '\\' && !rules.windows && q[1] != '\0')
                ++q;
            high = *q++;
        }
        held = held || in_range(c, low, high, rules);
    }
    *after = q + 1;
    return held != negated;
}

} // namespace

bool glob_matches(const char* p, const char* s, const char* end, PathRules rules) {
    while (*p) {
        if (p[0] == '*' && p[1] == '*') {
            const char* rest = p + 2;
            if (is_separator(*rest, rules)) {
                // Whole folders: try the rest at the start of each name.
                ++rest;
                for (const char* t = s;; ++t) {
                    if ((t == s || is_separator(t[-1], rules)) && glob_matches(rest, t, end, rules))
                        return true;
                    if (t == end)
                        return false;
                }
            }
            if (*rest == '\0')
                return true;
            for (const char* t = s;; ++t) {
                if (glob_matches(rest, t, end, rules))
                    return true;
                if (t == end)
                    return false;
            }
        }
        if (*p == '*') {
            for (const char* t = s;; ++t) {
                if (glob_matches(p + 1, t, end, rules))
                    return true;
                if (t == end || is_separator(*t, rules))
                    return false;
            }
        }
        if (s == end)
            return false;
        if (*p == '[') {
            const char* after = nullptr;
            const bool held = class_holds(p, *s, rules, &after);
            if (after) {
                // A class holds one character of a name, never a separator.
                if (!held || is_separator(*s, rules))
                    return false;
                p = after;
                ++s;
                continue;
            }
        }
        if (*p == '?') {
            if (is_separator(*s, rules))
                return false;
        } else if (is_separator(*p, rules)) {
            if (!is_separator(*s, rules))
                return false;
            // "x//src" names what "x/src" names.
            while (s + 1 < end && is_separator(s[1], rules))
                ++s;
        } else {
            if (*p == '\\' && !rules.windows && p[1] != '\0')
                ++p;
            if (folded(*p, rules) != folded(*s, rules))
                return false;
        }
        ++p;
        ++s;
    }
    return s == end;
}

ExcludeSet::~ExcludeSet() {
    for (char* text : owned_)
        mem_free(text);
}

bool ExcludeSet::add(const char* pattern, PathRules rules) {
    rules_ = rules;
    if (!owned_.reserve_more(1) || !patterns_.reserve_more(1))
        return false;
    const char* begin = pattern;
    const char* end = pattern + std::strlen(pattern);
    Pattern added{nullptr, false, false};
    if (end > begin && is_separator(end[-1], rules)) {
        added.directory_only = true;
        --end;
    }
    if (begin < end && is_separator(*begin, rules)) {
        added.anchored = true;
        ++begin;
    }
    for (const char* p = begin; p < end; ++p)
        added.anchored = added.anchored || is_separator(*p, rules);
    char* text = static_cast<char*>(mem_alloc(static_cast<std::size_t>(end - begin) + 1));
    if (!text)
        return false;
    std::memcpy(text, begin, static_cast<std::size_t>(end - begin));
    text[end - begin] = '\0';
    owned_.push_back(text);
    added.text = text;
    patterns_.push_back(added);
    return true;
}

bool ExcludeSet::matches(const Pattern& pattern, const char* begin, const char* name,
                         const char* end, bool is_directory) const {
    if (pattern.directory_only && !is_directory)
        return false;
    if (pattern.anchored)
        return glob_matches(pattern.text, begin, end, rules_);
    return glob_matches(pattern.text, name, end, rules_);
}

bool ExcludeSet::excludes(const char* relative, bool is_directory) const {
    if (patterns_.empty())
        return false;
    // "./" in front names the same place.
    while (relative[0] == '.' && is_separator(relative[1], rules_))
        relative += 2;
    const char* name = relative;
    for (const char* p = relative;; ++p) {
        const bool last = *p == '\0';
        if (last || is_separator(*p, rules_)) {
            if (p > name) {
                for (const Pattern& pattern : patterns_) {
                    if (matches(pattern, relative, name, p, !last || is_directory))
                        return true;
                }
            }
            name = p + 1;
        }
        if (last)
            return false;
    }
}
