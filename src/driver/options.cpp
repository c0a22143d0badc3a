#include "driver/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct LongOption {
    const char* name;
    bool Options::*flag;
};

const LongOption kLong[] = {
    {"--dry-run", &Options::dry_run},       {"--diff", &Options::diff},
    {"--check", &Options::check},           {"--yes", &Options::yes},
    {"--keep-going", &Options::keep_going}, {"--help", &Options::help},
    {"--version", &Options::version},
};

bool Options::*short_flag(char letter) {
    switch (letter) {
    case 'n':
        return &Options::dry_run;
    case 'y':
        return &Options::yes;
    case 'k':
        return &Options::keep_going;
    case 'h':
        return &Options::help;
    default:
        return nullptr;
    }
}

// No count beyond this: more threads than files ahead would only wait.
constexpr long kMaxJobs = 1024;

bool take_jobs(const char* text, Options* options) {
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long jobs = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || jobs < 1 || jobs > kMaxJobs)
        return false;
    options->jobs = jobs;
    return true;
}

enum class Taken { ok, unknown, bad_jobs };

// One argument; `next` is the one after it (or null), which a count may be
// taken from: then `*used_next` is set.
Taken take_option(const char* argument, const char* next, Options* options, bool* used_next) {
    if (std::strcmp(argument, "--jobs") == 0) {
        if (!next || !take_jobs(next, options))
            return Taken::bad_jobs;
        *used_next = true;
        return Taken::ok;
    }
    if (std::strncmp(argument, "--jobs=", 7) == 0)
        return take_jobs(argument + 7, options) ? Taken::ok : Taken::bad_jobs;
    if (argument[1] == '-') {
        for (const LongOption& option : kLong) {
            if (std::strcmp(argument, option.name) == 0) {
                options->*option.flag = true;
                return Taken::ok;
            }
        }
        return Taken::unknown;
    }
    // A lone "-" names no option.
    if (argument[1] == '\0')
        return Taken::unknown;
    for (const char* letter = argument + 1; *letter; ++letter) {
        if (*letter == 'j') {
            // The rest of the argument is the count, or else the next one.
            if (letter[1] != '\0')
                return take_jobs(letter + 1, options) ? Taken::ok : Taken::bad_jobs;
            if (!next || !take_jobs(next, options))
                return Taken::bad_jobs;
            *used_next = true;
            return Taken::ok;
        }
        bool Options::*flag = short_flag(*letter);
        if (!flag)
            return Taken::unknown;
        options->*flag = true;
    }
    return Taken::ok;
}

} // namespace

ParseResult parse_options(int argc, char** argv, bool windows_help, Options* options,
                          const char** offending) {
    int roots = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
            options->any_option = true;
            continue;
        }
        if (!options_ended && windows_help && std::strcmp(argument, "/?") == 0) {
            options->help = options->any_option = true;
            continue;
        }
        if (!options_ended && argument[0] == '-') {
            options->any_option = true;
            bool used_next = false;
            switch (
                take_option(argument, i + 1 < argc ? argv[i + 1] : nullptr, options, &used_next)) {
            case Taken::ok:
                break;
            case Taken::unknown:
                *offending = argument;
                return ParseResult::unknown_option;
            case Taken::bad_jobs:
                *offending = argument;
                return ParseResult::bad_jobs;
            }
            if (used_next)
                ++i;
            continue;
        }
        if (roots++ == 0)
            options->root = argument;
    }
    // Help and version need no root.
    if (options->help || options->version)
        return ParseResult::ok;
    return roots == 1 ? ParseResult::ok : ParseResult::wrong_count;
}
