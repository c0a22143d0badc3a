// The repairs and the helpers they share. Each repair takes the text and the
// file's `modified` flag, sets the flag when it changes the text and returns
// false only after reporting an error.
#pragma once

#include "patch/patch.h"

#include <cstddef>

// What a repair finds, for callers that show it otherwise than the console.
// The check's rules (kCheckRules) begin with one per finding, in this order,
// no_memory last.
enum class Finding : unsigned char {
    template_fix,
    rel_ops_fix,
    for_each_fix,
    template_warning,
    for_each_warning,
    complicated_template,
    sick_template,
    no_memory // has no place in the text
};

// Where a repair reports what it finds and changes besides, or instead of,
// the console. Every offset is into the text as it stands at that moment,
// the pass's own earlier edits included; a finding comes before the edit at
// the same place.
class RepairLog {
  public:
    virtual void found(Finding finding, std::size_t offset) = 0;
    // `length` bytes at `offset` became `new_length` bytes. Edits come in
    // order of offset, except that one may cover edits just before it (a
    // deletion that joins the text around an earlier one).
    virtual void edited(std::size_t offset, std::size_t length, std::size_t new_length) = 0;

    bool print_notices = true;     // the notices on stdout
    bool print_diagnostics = true; // the warnings and errors on stderr

  protected:
    ~RepairLog() = default;
};

// Without a log, each repair prints its notices, warnings and errors as it
// goes; with one, it prints what the log asks for and tells it the rest.

// Template parameters introduced by `typename` become `class` and three spaces.
bool fix_template_params(SourceText& source, bool& modified, RepairLog* log,
                         DefaultReading defaults);
inline bool fix_template_params(SourceText& source, bool& modified, RepairLog* log) {
    return fix_template_params(source, modified, log, DefaultReading::flat);
}
// Every `rel_ops::` is deleted.
bool remove_rel_ops(SourceText& source, bool& modified, RepairLog* log);
// `for_each(Type var, container)` becomes two nested indexed `for` statements.
bool rewrite_for_each(SourceText& source, bool& modified, RepairLog* log);

// The repairs in the order every form runs them, one pass over the text
// each; only the first reads `defaults`.
struct Pass {
    const char* name;
    bool (*run)(SourceText& source, bool& modified, RepairLog* log, DefaultReading defaults);
};
inline constexpr Pass kPasses[] = {
    {"fix_template_params",
     [](SourceText& source, bool& modified, RepairLog* log, DefaultReading defaults) {
         return fix_template_params(source, modified, log, defaults);
     }},
    {"remove_rel_ops", [](SourceText& source, bool& modified, RepairLog* log,
                          DefaultReading) { return remove_rel_ops(source, modified, log); }},
    {"rewrite_for_each", [](SourceText& source, bool& modified, RepairLog* log,
                            DefaultReading) { return rewrite_for_each(source, modified, log); }},
};
inline constexpr int kPassCount = sizeof kPasses / sizeof kPasses[0];

inline bool fix_template_params(SourceText& source, bool& modified) {
    return fix_template_params(source, modified, nullptr);
}
inline bool remove_rel_ops(SourceText& source, bool& modified) {
    return remove_rel_ops(source, modified, nullptr);
}
inline bool rewrite_for_each(SourceText& source, bool& modified) {
    return rewrite_for_each(source, modified, nullptr);
}

// The nested reading of a default argument fails on brackets nested deeper
// than this (a compiler need not take more), as on a ';' or a closing
// bracket that does not match: it needs no memory but a fixed stack.
constexpr int kMostDefaultLevels = 256;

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
