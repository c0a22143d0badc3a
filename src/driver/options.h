// The command line. `srcmend ROOT` is the form scripts have always used and
// keeps every byte of its behaviour; everything else is an option.
#pragma once

#include "base/mem_array.h"

// How --check's findings (and -k's failed files) are written.
enum class OutputFormat { text, json, sarif, github };

struct Options {
    const char* root = nullptr; // the first path; the bare form's ROOT
    // The paths after the first, in the order given (none in the bare form,
    // which allocates nothing here).
    MemArray<const char*> more_paths;
    bool any_option = false;    // so not the bare form
    bool dry_run = false;       // -n, --dry-run
    bool diff = false;          // --diff
    bool check = false;         // --check
    bool yes = false;           // -y, --yes
    bool keep_going = false;    // -k, --keep-going
    bool help = false;          // -h, --help (and /? on Windows)
    bool version = false;       // --version
    bool quiet = false;         // -q, --quiet
    bool list = false;          // -l, --list
    bool null_list = false;     // -0, --null: the list is NUL-separated
    bool force_exclude = false; // --force-exclude
    // --nested-defaults: default arguments of template parameters are read
    // through their brackets.
    bool nested_defaults = false;
    // -j N, --jobs N: the threads the run may keep busy (about half of them
    // read and repair: workers_for in driver/pipeline.h); 0 until given,
    // which means every core the process may use. 1 is the plain
    // sequential run.
    long jobs = 0;
    const char* files_from = nullptr; // --files-from FILE ("-": stdin)
    const char* output = nullptr;     // -o, --output FILE (null for "-": stdout)
    OutputFormat format = OutputFormat::text;
    // The arguments that gave -o and --output-format, as spelled, for the
    // usage error of a form they have no meaning in.
    const char* output_option = nullptr;
    const char* format_option = nullptr;
    MemArray<const char*> excludes; // --exclude PATTERN, in order

    // Nothing is written: the repairs are only shown.
    bool writes() const { return !dry_run && !diff && !check; }
};

enum class ParseResult {
    ok,
    unknown_option, // `offending` names it
    bad_jobs,       // -j without a count from 1 up; `offending` names it
    bad_value,      // an option without its value, or a format unknown; `offending`
    wrong_count,    // no ROOT, or more than one in the bare form
    needs_check,    // -o or a format for machines outside --check; `offending`
    no_memory
};

// Reads argv[1..argc): an argument that begins with '-' is an option, except
// after "--"; short options may be joined (-ky). An option with a value takes
// it joined (-j4, -oFILE, --jobs=4) or as the next argument. `windows_help`
// makes "/?" ask for help. On an unknown option or a bad value `*offending`
// points at it.
ParseResult parse_options(int argc, char** argv, bool windows_help, Options* options,
                          const char** offending);
