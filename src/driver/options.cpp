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
    {"--dry-run", &Options::dry_run},
    {"--diff", &Options::diff},
    {"--check", &Options::check},
    {"--yes", &Options::yes},
    {"--keep-going", &Options::keep_going},
    {"--help", &Options::help},
    {"--version", &Options::version},
    {"--quiet", &Options::quiet},
    {"--list", &Options::list},
    {"--null", &Options::null_list},
    {"--force-exclude", &Options::force_exclude},
    {"--nested-defaults", &Options::nested_defaults},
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
    case 'q':
        return &Options::quiet;
    case 'l':
        return &Options::list;
    case '0':
        return &Options::null_list;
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

enum class Taken { ok, unknown, bad_jobs, bad_value, no_memory };

// The options that take a value other than a count.
enum class Valued { files_from, exclude, output_format, output };

struct LongValued {
    const char* name;
    Valued which;
};

const LongValued kLongValued[] = {
    {"--files-from", Valued::files_from},
    {"--exclude", Valued::exclude},
    {"--output-format", Valued::output_format},
    {"--output", Valued::output},
};

Taken take_value(Valued which, const char* argument, const char* value, Options* options) {
    if (!value || *value == '\0')
        return Taken::bad_value;
    switch (which) {
    case Valued::files_from:
        options->files_from = value;
        return Taken::ok;
    case Valued::exclude:
        return options->excludes.push_back(value) ? Taken::ok : Taken::no_memory;
    case Valued::output:
        // "-" is standard output, as "-" is standard input for a list.
        options->output = std::strcmp(value, "-") == 0 ? nullptr : value;
        options->output_option = argument;
        return Taken::ok;
    case Valued::output_format:
        options->format_option = argument;
        break;
    }
    static const struct {
        const char* name;
        OutputFormat format;
    } kFormats[] = {{"text", OutputFormat::text},
                    {"json", OutputFormat::json},
                    {"sarif", OutputFormat::sarif},
                    {"github", OutputFormat::github}};
    for (const auto& format : kFormats) {
        if (std::strcmp(value, format.name) == 0) {
            options->format = format.format;
            return Taken::ok;
        }
    }
    return Taken::bad_value;
}

// One argument; `next` is the one after it (or null), which a value may be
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
        for (const LongValued& option : kLongValued) {
            const std::size_t length = std::strlen(option.name);
            if (std::strncmp(argument, option.name, length) != 0)
                continue;
            if (argument[length] == '=')
                return take_value(option.which, argument, argument + length + 1, options);
            if (argument[length] == '\0') {
                *used_next = true;
                return take_value(option.which, argument, next, options);
            }
        }
        return Taken::unknown;
    }
    // A lone "-" names no option.
    if (argument[1] == '\0')
        return Taken::unknown;
    for (const char* letter = argument + 1; *letter; ++letter) {
        if (*letter == 'j' || *letter == 'o') {
            // The rest of the argument is the value, or else the next one.
            const bool joined = letter[1] != '\0';
            const char* value = joined ? letter + 1 : next;
            *used_next = !joined;
            if (*letter == 'o')
                return take_value(Valued::output, argument, value, options);
            return value && take_jobs(value, options) ? Taken::ok : Taken::bad_jobs;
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
    bool options_ended = false;
    std::size_t count = 0;
    bool paths_lost = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // "--" alone leaves the bare form: it only lets ROOT begin with '-'.
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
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
            case Taken::bad_value:
                *offending = argument;
                return ParseResult::bad_value;
            case Taken::no_memory:
                return ParseResult::no_memory;
            }
            if (used_next)
                ++i;
            continue;
        }
        // The bare form's usage error for two paths must not turn into a
        // want of memory: a path that cannot be kept only counts here.
        if (count++ == 0)
            options->root = argument;
        else if (!options->more_paths.push_back(argument))
            paths_lost = true;
    }
    // Help and version need no root.
    if (options->help || options->version)
        return ParseResult::ok;
    // The findings' file and their formats for machines belong to --check's
    // findings: elsewhere a diff, the question or the list would share the
    // document.
    const char* for_check =
        options->format != OutputFormat::text ? options->format_option : options->output_option;
    if (for_check && (!options->check || options->diff || options->list)) {
        *offending = for_check;
        return ParseResult::needs_check;
    }
    // The bare form takes exactly one ROOT; with an option a list may stand
    // in for the paths.
    if (!options->any_option)
        return count == 1 ? ParseResult::ok : ParseResult::wrong_count;
    if (count == 0 && !options->files_from)
        return ParseResult::wrong_count;
    return paths_lost ? ParseResult::no_memory : ParseResult::ok;
}
