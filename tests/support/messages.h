// The texts the tool prints, written out again independently of the
// program's own catalogue, so that a change to a text there shows here as a
// failing test instead of passing silently.
#pragma once

#include <string>

namespace expect {

inline const std::string kBanner =
    "Your Qt is about to be patched so it could be compiled with MSVC 6.0\n"
    "This may potentionally result in dammage to any of files in specified\n"
    "directory. Make sure you have backup.\n";
inline std::string question(const std::string& root) {
    return "are you sure you want to patch files in '" + root + "'? [y/n]\n";
}
inline const std::string kRefusal = "no ... ok, nevermind\n";
inline const std::string kClosing = "\n\nand that's it\n";

// `size` as the line shows it, unit included: "0.98 k".
inline std::string progress(const std::string& path, const std::string& size) {
    return "reading '" + path + "' (" + size + "B)        \r";
}

namespace detail {
inline std::string at(long long line, const char* separator, long long column) {
    return "(ln " + std::to_string(line) + separator + " col " + std::to_string(column) + ")";
}
} // namespace detail

inline std::string template_fix(long long line, long long column) {
    return "\npatch: template <typename _Ty> fix " + detail::at(line, ".", column);
}
inline std::string rel_ops_fix(long long line, long long column) {
    return "\npatch: removing 'rel_ops::' " + detail::at(line, ",", column);
}
inline std::string for_each_fix(long long line, long long column) {
    return "\npatch: for_each fix " + detail::at(line, ".", column);
}
inline std::string template_warning(long long line, long long column) {
    return "\nwarning: do not understand template arg list syntax " +
           detail::at(line, ".", column) + "\n";
}
inline std::string for_each_warning(long long line, long long column) {
    return "\nwarning: do not understand for_each syntax " + detail::at(line, ".", column) + "\n";
}
inline std::string complicated_template(long long line, long long column) {
    return "\nerror: complicated template syntax " + detail::at(line, ".", column) + "\n";
}
inline std::string sick_template(long long line, long long column) {
    return "\nerror: sick template syntax " + detail::at(line, ".", column) + "\n";
}

inline const std::string kNoMemory = "error: not enough memory\n";
inline const std::string kReadingFailed = "error: error reading file\n";
inline const std::string kOpeningFailed = "error: error opening file for writing\n";
inline const std::string kWritingFailed = "error: error writing file\n";
inline const std::string kPatchingFileFailed = "error: error patching file\n";
inline std::string patching_failed(const std::string& path) {
    return "error: error patching '" + path + "'\n";
}
inline std::string traversing_failed(const std::string& root) {
    return "error: error traversing '" + root + "' directory structure\n";
}
inline const std::string kOutputLost = "error: cannot write to standard output\n";
inline const std::string kUsage = "error: not enough arguments. must pass path to qt.\n"
                                  "error: example synopsis: srcmend c:\\qt\\4.3.4\n";

// `option` is the argument as given: "-j", "-j2x", "--jobs=".
inline std::string bad_thread_count(const std::string& option) {
    return "error: option '" + option + "' needs a number of threads from 1 to 1024\n" + kUsage;
}

inline std::string left_out_of_diff(const std::string& link) {
    return link + ": warning: link to a file outside the tree, left out of the diff\n";
}

inline std::string inexact_left_out_of_diff(const std::string& path) {
    return path + ": warning: name not exact in UTF-8, left out of the diff\n";
}

// Last on stderr after a run with options that a '<' in a default argument
// stopped, without --nested-defaults.
inline const std::string kNestedDefaultsHint =
    "note: --nested-defaults reads most default arguments that give 'complicated template "
    "syntax'\n";

// stderr of a run that stops at `path` after `message`.
inline std::string failure(const std::string& message, const std::string& path) {
    return kBanner + message + patching_failed(path);
}

} // namespace expect
