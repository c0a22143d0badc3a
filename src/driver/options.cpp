#include "driver/options.h"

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

bool take_option(const char* argument, Options* options) {
    if (argument[1] == '-') {
        for (const LongOption& option : kLong) {
            if (std::strcmp(argument, option.name) == 0) {
                options->*option.flag = true;
                return true;
            }
        }
        return false;
    }
    // A lone "-" names no option.
    if (argument[1] == '\0')
        return false;
    for (const char* letter = argument + 1; *letter; ++letter) {
        bool Options::*flag = short_flag(*letter);
        if (!flag)
            return false;
        options->*flag = true;
    }
    return true;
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
            if (!take_option(argument, options)) {
                *offending = argument;
                return ParseResult::unknown_option;
            }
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
