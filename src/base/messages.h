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
// The notices and warnings stay whole, without a "%s" for the text that
// --check's lines repeat: one more string to format for every notice slows
// a run that prints many of them.
inline constexpr char kTemplateFix[] = "\npatch: template <typename _Ty> fix (ln %lld. col %lld)";
inline constexpr char kRelOpsFix[] = "\npatch: removing '%s' (ln %lld, col %lld)";
inline constexpr char kForEachFix[] = "\npatch: for_each fix (ln %lld. col %lld)";
inline constexpr char kEndOfNotices[] = "\n";

inline constexpr char kTemplateWarning[] =
    "\nwarning: do not understand template arg list syntax (ln %lld. col %lld)\n";
inline constexpr char kForEachWarning[] =
    "\nwarning: do not understand for_each syntax (ln %lld. col %lld)\n";

// The errors in a file: a repair's, placed, then the line of the failed
// file. A failure's text is also its line in --check's findings and in -k's
// list of failed files.
inline constexpr char kErrorAt[] = "\nerror: %s (ln %lld. col %lld)\n";
inline constexpr char kErrorLine[] = "error: %s\n";
inline constexpr char kComplicatedSyntax[] = "complicated template syntax";
inline constexpr char kSickSyntax[] = "sick template syntax";
inline constexpr char kNotEnoughMemory[] = "not enough memory";
inline constexpr char kErrorReading[] = "error reading file";
inline constexpr char kErrorOpening[] = "error opening file for writing";
inline constexpr char kErrorWriting[] = "error writing file";
inline constexpr char kErrorPatching[] = "error patching file";
inline constexpr char kPatchingPathFailed[] = "error: error patching '%s'\n";
inline constexpr char kTraversingFailed[] = "error: error traversing '%s' directory structure\n";
inline constexpr char kOutputLost[] = "error: cannot write to standard output\n";
inline constexpr char kUnknownOption[] = "error: unknown option '%s'\n";
inline constexpr char kBadJobs[] = "error: option '%s' needs a number of threads from 1 to 1024\n";
inline constexpr char kPathMissing[] = "error: cannot find '%s'\n";
inline constexpr char kBadValue[] = "error: option '%s' needs a value\n";
inline constexpr char kBadFormat[] = "error: option '%s' needs text, json, sarif or github\n";
inline constexpr char kNeedsCheck[] =
    "error: option '%s' needs --check, without --diff or --list\n";
inline constexpr char kListUnreadable[] = "error: cannot read the list '%s'\n";
inline constexpr char kListHoldsNul[] =
    "error: the list '%s' holds a NUL byte: give -0 for a NUL-separated list\n";
inline constexpr char kOutputFailed[] = "error: cannot write '%s'\n";
inline constexpr char kUsage[] = "error: not enough arguments. must pass path to qt.\n";
inline constexpr char kUsageExample[] = "error: example synopsis: srcmend c:\\qt\\4.3.4\n";

// --version and --help.
inline constexpr char kVersion[] = "srcmend %s\n";
inline constexpr char kHelp[] =
    "usage: srcmend [OPTION]... ROOT\n"
    "       srcmend OPTION... PATH...\n"
    "Edits the C/C++ sources below ROOT in place so that MSVC 6.0 can build them.\n"
    "With an option, each PATH is a folder to walk or a file to patch.\n"
    "\n"
    "  -n, --dry-run     show what a run would print; change nothing\n"
    "      --diff        print a unified diff of every change (for patch -p1 or\n"
    "                    git apply inside ROOT); change nothing\n"
    "      --check       print PATH:LINE:COL: note|warning|error: MESSAGE per\n"
    "                    finding; change nothing; status 1 if a file would change\n"
    "  -y, --yes         do not ask before patching\n"
    "  -k, --keep-going  go on after a file that fails; list the failed files\n"
    "                    at the end\n"
    "  -j, --jobs N      run on about N threads (default: every core);\n"
    "                    the output is the same for every N\n"
    "      --files-from FILE  take the paths from FILE, one a line ('-': standard\n"
    "                    input); an empty list does nothing\n"
    "  -0, --null        the list is separated by NUL bytes (git ls-files -z)\n"
    "      --exclude PATTERN  leave out what matches (*, ?, **, [...], / as in\n"
    "                    .gitignore), below a walked folder or by name\n"
    "      --force-exclude  leave out paths named on their own that match too\n"
    "      --output-format FORMAT  text, json, sarif or github, for --check's\n"
    "                    findings and -k's failed files (--check only)\n"
    "  -o, --output FILE write those to FILE ('-': standard output), never\n"
    "                    processed itself (--check only)\n"
    "  -q, --quiet       no progress lines\n"
    "  -l, --list        print only the path of each file that would change\n"
    "                    (--check) or changed\n"
    "      --nested-defaults\n"
    "                    read a template parameter's default argument through\n"
    "                    its brackets, at most 256 deep (as in\n"
    "                    'class A = std::allocator<T> >'); where they do not\n"
    "                    match, read it as without this option; a file that this\n"
    "                    reading would stop with an error is read wholly without it\n"
    "  -h, --help        show this help\n"
    "      --version     show the version\n"
    "  --                end of options (for a ROOT that begins with '-')\n"
    "\n"
    "Exit status: 0 done (or declined); 1 --check found files to change;\n"
    "255 (-1) usage error, a path not found, or a file or the walk failed.\n";

// --check: one line per finding, "PATH:LINE:COL: KIND: TEXT", and one per
// file that fails without a place. The texts are the notices' and warnings'
// own, without their positions, and the errors' texts.
inline constexpr char kCheckLine[] = "%s:%lld:%lld: %s: %s\n";
inline constexpr char kCheckFileError[] = "%s: error: %s\n";
inline constexpr char kCheckTemplateFix[] = "template <typename _Ty> fix";
inline constexpr char kCheckRelOpsFix[] = "removing 'rel_ops::'";
inline constexpr char kCheckForEachFix[] = "for_each fix";
inline constexpr char kCheckTemplateWarning[] = "do not understand template arg list syntax";
inline constexpr char kCheckForEachWarning[] = "do not understand for_each syntax";

// --diff: a changed file that is a link to a file outside the tree.
inline constexpr char kDiffLeftOut[] =
    "%s: warning: link to a file outside the tree, left out of the diff\n";
// --diff: a changed file whose name UTF-8 cannot give exactly (Windows: a
// lone surrogate; under Wine, the replacement character it gives for bytes
// of a Unix name that are not UTF-8).
inline constexpr char kDiffNameNotExact[] =
    "%s: warning: name not exact in UTF-8, left out of the diff\n";

// -k: the failed files after the closing line, in the same two forms
// (kCheckLine, kCheckFileError), with the errors' texts.

// -l: a file that would change or changed.
inline constexpr char kListedPath[] = "%s\n";
// Several paths: the banner's last line and the question name them all.
inline constexpr char kBannerPaths[] = "The paths: %s\n";
inline constexpr char kQuestionPaths[] = "are you sure you want to patch files in %s? [y/n]\n";

// The findings for machines (--output-format): a stable code per kind.
inline constexpr char kCodeTemplateFix[] = "typename-to-class";
inline constexpr char kCodeRelOpsFix[] = "remove-rel-ops";
inline constexpr char kCodeForEachFix[] = "rewrite-for-each";
inline constexpr char kCodeTemplateWarning[] = "template-syntax";
inline constexpr char kCodeForEachWarning[] = "for-each-syntax";
inline constexpr char kCodeComplicated[] = "complicated-template";
inline constexpr char kCodeSick[] = "sick-template";
inline constexpr char kCodeMemory[] = "no-memory";
inline constexpr char kCodeReading[] = "read-error";
inline constexpr char kCodeOpening[] = "open-error";
inline constexpr char kCodeWriting[] = "write-error";

// Last, after a run with options that some '<' in a default argument
// stopped, unless it read them with --nested-defaults.
inline constexpr char kNestedDefaultsHint[] =
    "note: --nested-defaults reads most default arguments that give 'complicated template "
    "syntax'\n";

} // namespace msg
