// The whole program behind main: argument check, banner, confirmation, walk,
// and the one place where outcomes become messages and exit statuses.
#pragma once

#include "walk/walk.h"

// Test hook: told of every walked entry just before and just after the
// driver handles it (to change the tree at that moment, or to trace).
struct EntryObserver {
    void (*before)(void* context, DirEntry& entry) = nullptr;
    void (*after)(void* context, const DirEntry& entry) = nullptr;
    void* context = nullptr;
};

// Runs srcmend on the command line and returns the exit status: 0 when the
// user declines or the walk completes, -1 on a usage error, a failed walk or
// a file that could not be patched.
int run_srcmend(int argc, char** argv, const EntryObserver* observer = nullptr);
