// The command line. `srcmend ROOT` is the form scripts have always used and
// keeps every byte of its behaviour; everything else is an option.
#pragma once

struct Options {
    const char* root = nullptr;
    bool any_option = false; // so not the bare form
    bool dry_run = false;    // -n, --dry-run
    bool diff = false;       // --diff
    bool check = false;      // --check
    bool yes = false;        // -y, --yes
    bool keep_going = false; // -k, --keep-going
    bool help = false;       // -h, --help (and /? on Windows)
    bool version = false;    // --version
    // -j N, --jobs N: threads that read and repair; 0 until given, which
    // means every core the process may use. 1 is the plain sequential run.
    long jobs = 0;

    // Nothing is written: the repairs are only shown.
    bool writes() const { return !dry_run && !diff && !check; }
};

enum class ParseResult {
    ok,
    unknown_option, // `offending` names it
    bad_jobs,       // -j without a count from 1 up; `offending` names it
    wrong_count     // no ROOT, or more than one
};

// Reads argv[1..argc): an argument that begins with '-' is an option, except
// after "--"; short options may be joined (-ky). The thread count comes as
// -j N, -jN, --jobs N or --jobs=N. `windows_help` makes "/?" ask for help.
// On an unknown option or a bad count `*offending` points at it.
ParseResult parse_options(int argc, char** argv, bool windows_help, Options* options,
                          const char** offending);
