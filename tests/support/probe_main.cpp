// srcmend_probe: the program itself (run_srcmend), with test controls in
// front. Options come first, then "--", then srcmend's own command line.
//
//   --fail-from N   allocation N (counted from 0) and every later one fail
//   --fail-only N   only allocation N fails
//   --trace FILE    after each walk callback, a line "BEGIN END DIR PATH": the
//                   allocation count before and after it, 1 for a directory
//   --vanish PATH   PATH is removed just before its entry reaches the callback
//   --to-dir PATH   PATH is replaced by an empty directory at that moment
//   --interrupt-after MICROSECONDS
//                   the process interrupts itself that long after the start,
//                   as a user does from the terminal (SIGINT, Ctrl-C)
//
// With none of --trace, --vanish and --to-dir the program runs as it is,
// threads included.
// It also checks that the program holds nothing when run_srcmend returns,
// however the run ended; anything else is reported on stderr with exit
// status 70.
#include "base/alloc.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "support/interrupt_later.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

struct Controls {
    std::FILE* trace = nullptr; // flushed after every line
    const char* vanish_path = nullptr;
    const char* to_dir_path = nullptr;
    long begin = 0; // the allocation count when the current entry came
};

void before(void* context, DirEntry& entry) {
    Controls& controls = *static_cast<Controls*>(context);
    if (controls.vanish_path && std::strcmp(entry.path, controls.vanish_path) == 0)
        std::remove(entry.path);
    if (controls.to_dir_path && std::strcmp(entry.path, controls.to_dir_path) == 0) {
        std::remove(entry.path);
        std::error_code ignored;
        std::filesystem::create_directory(entry.path, ignored);
    }
    controls.begin = mem_alloc_calls();
}

void after(void* context, const DirEntry& entry) {
    Controls& controls = *static_cast<Controls*>(context);
    if (controls.trace) {
        std::fprintf(controls.trace, "%ld %ld %d %s\n", controls.begin, mem_alloc_calls(),
                     entry.is_directory ? 1 : 0, entry.path);
        std::fflush(controls.trace);
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: srcmend_probe [--fail-from N | --fail-only N] [--trace FILE] "
                 "[--vanish PATH] [--to-dir PATH] [--interrupt-after MICROSECONDS] -- ARGS...\n");
    std::exit(64);
}

} // namespace

int main(int raw_argc, char** raw_argv) {
    // The same arguments srcmend itself would see.
    CommandLine line(raw_argc, raw_argv);
    if (!line.ok())
        return 71;
    const int argc = line.argc();
    char** argv = line.argv();
    const long held_by_arguments = mem_live_blocks();
    Controls controls;
    long fail_from = -1;
    long fail_only = -1;
    long interrupt_after = -1;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc)
            usage();
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(option, "--fail-from") == 0) {
            fail_from = std::strtol(value, nullptr, 10);
        } else if (std::strcmp(option, "--fail-only") == 0) {
            fail_only = std::strtol(value, nullptr, 10);
        } else if (std::strcmp(option, "--trace") == 0) {
            controls.trace = std::fopen(value, "wb");
            if (!controls.trace)
                usage();
        } else if (std::strcmp(option, "--vanish") == 0) {
            controls.vanish_path = value;
        } else if (std::strcmp(option, "--to-dir") == 0) {
            controls.to_dir_path = value;
        } else if (std::strcmp(option, "--interrupt-after") == 0) {
            interrupt_after = std::strtol(value, nullptr, 10);
        } else {
            usage();
        }
    }
    if (i >= argc)
        usage();
    // srcmend sees its own name and what follows "--".
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int j = i + 1; j < argc; ++j)
        args.push_back(argv[j]);
    args.push_back(nullptr);

    if (interrupt_after >= 0)
        interrupt_later(interrupt_after);
    if (fail_only >= 0)
        mem_fail_once_after(fail_only);
    else
        mem_fail_after(fail_from);
    EntryObserver observer;
    observer.before = before;
    observer.after = after;
    observer.context = &controls;
    // Without a control the run is the program's own, threads and all.
    const bool observed = controls.trace || controls.vanish_path || controls.to_dir_path;
    int status =
        run_srcmend(static_cast<int>(args.size() - 1), args.data(), observed ? &observer : nullptr);
    long total = mem_alloc_calls();
    mem_fail_after(-1);
    if (controls.trace) {
        std::fprintf(controls.trace, "total %ld\n", total);
        std::fclose(controls.trace);
    }
    if (mem_live_blocks() != held_by_arguments) {
        std::fflush(stdout);
        std::fprintf(stderr, "srcmend_probe: %ld blocks held at the end\n",
                     mem_live_blocks() - held_by_arguments);
        std::fflush(stderr);
        return 70;
    }
    return status;
}
