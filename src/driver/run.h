// The whole program behind main: argument check, banner, confirmation, walk.
#pragma once

#include "walk/walk.h"

// Runs srcmend on the command line and returns the exit status. The walk hands
// every entry to `callback`; tests put an observer in front of
// select_and_patch there.
int run_srcmend(int argc, char** argv);
int run_srcmend(int argc, char** argv, WalkCallback callback);
