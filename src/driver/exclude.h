// --exclude: gitignore-like patterns over the paths a run reaches.
#pragma once

#include "base/mem_array.h"

#include <cstddef>

// How paths compare on a platform: on Windows '\' and '/' both separate
// names and letter case is ignored; elsewhere only '/' separates and '\'
// quotes the character after it in a pattern.
struct PathRules {
    bool windows;
};

// Whether the whole of [text, text_end) matches `pattern` (up to its NUL):
// '*' matches any run of characters but a separator, '?' one character but a
// separator, "**/" any number of whole folders (none included), a trailing
// "**" everything, any other "**" any run of characters, "[...]" one
// character of a class as in .gitignore ("[a-z]", "[!a]"; a '[' that no ']'
// closes is itself). A separator in the pattern matches a run of them in the
// text.
bool glob_matches(const char* pattern, const char* text, const char* text_end, PathRules rules);

class ExcludeSet {
  public:
    ExcludeSet() = default;
    ExcludeSet(const ExcludeSet&) = delete;
    ExcludeSet& operator=(const ExcludeSet&) = delete;

    // False when out of memory. The pattern's text must outlive the set.
    bool add(const char* pattern, PathRules rules);
    bool empty() const { return patterns_.empty(); }

    // Whether `relative` (a path below the place it was reached from), or a
    // folder on the way to it, matches: a pattern with a separator before its
    // end matches the path from the start (a leading one only anchors it), a
    // pattern without one the name of any folder or of the entry itself. A
    // pattern ending in a separator matches folders only; `is_directory` says
    // whether the entry itself is one.
    bool excludes(const char* relative, bool is_directory) const;

  private:
    struct Pattern {
        const char* text; // NUL-terminated copy without the leading and trailing separator
        bool anchored;
        bool directory_only;
    };
    bool matches(const Pattern& pattern, const char* begin, const char* name, const char* end,
                 bool is_directory) const;

    MemArray<Pattern> patterns_;
    MemArray<char*> owned_;
    PathRules rules_{false};

  public:
    ~ExcludeSet();
};
