// Every text the program prints, defined once, in the order the man page
// (doc/srcmend.1.in) lists them. Scripts compare these byte for byte: the
// spelling, the spaces and the mixed separators are part of the interface
// and must never be "corrected".
#pragma once

namespace msg {

// The run's frame.
inline constexpr char kBanner[] =
    "Your Qt is about to be patched so it could be compiled with MSVC 6.0\n"
    "This may potentionally result in dammage to any of files in specified\n"
    "directory. Make sure you have backup.\n";
inline constexpr char kQuestion[] = "are you sure you want to patch files in '%s'? [y/n]\n";
inline constexpr char kRefusal[] = "no ... ok, nevermind\n";
inline constexpr char kClosing[] = "\n\nand that's it\n";

// Per file: the progress line, one notice per repair, the line end printed
// before a changed file is written back.
inline constexpr char kProgress[] = "reading '%s' (%.2f %sB)        \r";
inline constexpr char kTemplateFix[] = "\npatch: template <typename _Ty> fix (ln %d. col %d)";
inline constexpr char kRelOpsFix[] = "\npatch: removing '%s' (ln %d, col %d)";
inline constexpr char kForEachFix[] = "\npatch: for_each fix (ln %d. col %d)";
inline constexpr char kEndOfNotices[] = "\n";

inline constexpr char kTemplateWarning[] =
    "\nwarning: do not understand template arg list syntax (ln %d. col %d)\n";
inline constexpr char kForEachWarning[] =
    "\nwarning: do not understand for_each syntax (ln %d. col %d)\n";

inline constexpr char kComplicatedTemplate[] =
    "\nerror: complicated template syntax (ln %d. col %d)\n";
inline constexpr char kSickTemplate[] = "\nerror: sick template syntax (ln %d. col %d)\n";
inline constexpr char kNoMemory[] = "error: not enough memory\n";
inline constexpr char kReadingFailed[] = "error: error reading file\n";
inline constexpr char kOpeningFailed[] = "error: error opening file for writing\n";
inline constexpr char kWritingFailed[] = "error: error writing file\n";
inline constexpr char kPatchingFileFailed[] = "error: error patching file\n";
inline constexpr char kPatchingPathFailed[] = "error: error patching '%s'\n";
inline constexpr char kTraversingFailed[] = "error: error traversing '%s' directory structure\n";
inline constexpr char kUsage[] = "error: not enough arguments. must pass path to qt.\n";
inline constexpr char kUsageExample[] = "error: example synopsis: srcmend c:\\qt\\4.3.4\n";

} // namespace msg
