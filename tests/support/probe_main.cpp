// srcmend_probe: the program itself (run_srcmend), with test controls in
// front. Options come first, then "--", then srcmend's own command line.
//
//   --fail-from N   allocation N (counted from 0) and every later one fail
//   --fail-only N   only allocation N fails
//   --trace FILE    after each walk callback, a line "BEGIN END DIR PATH": the
//                   allocation count before and after it, 1 for a directory
//   --vanish PATH   PATH is removed just before its entry reaches the callback
//   --to-dir PATH   PATH is replaced by an empty directory at that moment
//
// It also checks what the program still holds when it ends: nothing after
// run_srcmend returns, and when a failed file ends the process from inside the
// walk, exactly what the walk held before that entry reached the callback.
// Anything else is reported on stderr with exit status 70.
#include "base/alloc.h"
#include "driver/run.h"
#include "driver/select.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

std::FILE* trace = nullptr; // flushed after every line
const char* vanish_path = nullptr;
const char* to_dir_path = nullptr;
bool in_callback = false;
long live_at_callback = 0;

[[noreturn]] void report_leak(long held, long expected) {
    std::fflush(stdout);
    std::fprintf(stderr, "srcmend_probe: %ld blocks held at the end, expected %ld\n", held,
                 expected);
    std::fflush(stderr);
    std::_Exit(70);
}

void check_at_exit() {
    if (in_callback && mem_live_blocks() != live_at_callback)
        report_leak(mem_live_blocks(), live_at_callback);
}

void observe(DirEntry& entry) {
    if (entry.path && vanish_path && std::strcmp(entry.path, vanish_path) == 0)
        std::remove(entry.path);
    if (entry.path && to_dir_path && std::strcmp(entry.path, to_dir_path) == 0) {
        std::remove(entry.path);
        std::error_code ignored;
        std::filesystem::create_directory(entry.path, ignored);
    }
    long begin = mem_alloc_calls();
    live_at_callback = mem_live_blocks();
    in_callback = true;
    select_and_patch(entry);
    in_callback = false;
    if (trace) {
        std::fprintf(trace, "%ld %ld %d %s\n", begin, mem_alloc_calls(), entry.is_directory ? 1 : 0,
                     entry.path ? entry.path : "");
        std::fflush(trace);
    }
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: srcmend_probe [--fail-from N | --fail-only N] [--trace FILE] "
                         "[--vanish PATH] [--to-dir PATH] -- ARGS...\n");
    std::exit(64);
}

} // namespace

int main(int argc, char** argv) {
    long fail_from = -1;
    long fail_only = -1;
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
            trace = std::fopen(value, "wb");
            if (!trace)
                usage();
        } else if (std::strcmp(option, "--vanish") == 0) {
            vanish_path = value;
        } else if (std::strcmp(option, "--to-dir") == 0) {
            to_dir_path = value;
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

    std::atexit(check_at_exit);
    if (fail_only >= 0)
        mem_fail_once_after(fail_only);
    else
        mem_fail_after(fail_from);
    int status = run_srcmend(static_cast<int>(args.size() - 1), args.data(), observe);
    long total = mem_alloc_calls();
    mem_fail_after(-1);
    if (trace) {
        std::fprintf(trace, "total %ld\n", total);
        std::fflush(trace);
    }
    if (mem_live_blocks() != 0)
        report_leak(mem_live_blocks(), 0);
    return status;
}
