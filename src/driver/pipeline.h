// The walk with threads: workers read and repair the selected files ahead
// of the walk's order while the calling thread, alone, prints each file's
// messages and writes it back, strictly in that order. What the console and
// the tree see is what the plain walk with select_and_patch gives. The
// threads and who may touch what: the block at the head of pipeline.cpp.
#pragma once

#include "driver/interrupt.h"
#include "driver/select.h"
#include "walk/walk.h"

// How far ahead the workers may get: files listed but not yet written back,
// and the bytes they may hold (a file being repaired counts three times its
// size and room for its messages, its size again and 64 KiB; a repaired one
// what its text and messages hold). The file to be written next is let
// through whatever its size, so that one bigger than the bound still goes;
// a file whose messages outgrow their room is done again at its turn,
// printing as it goes, as the plain run does.
constexpr long kAheadFiles = 1024;
constexpr unsigned long long kAheadBytes = 32ull << 20;

// The threads that read and repair for `threads` (2 or more) asked for:
// about half of them. The others are kept for what runs beside them all
// the time: the walk, the threads listing ahead of it, the committing
// thread and those that free the replaced files; with more readers, one
// that has the next file to commit is often not running (measured,
// bench/README.md).
constexpr long workers_for(long threads) {
    return threads / 2 + 1;
}

// Walks `root` with workers_for(threads) workers besides the calling
// thread and the one that walks, and half as many again listing directories
// ahead of the walk. False when the threads cannot be had: then nothing has
// been printed or changed yet, and the caller walks the plain way.
// Otherwise `*outcome` is what walk_tree with select_and_patch would have
// returned. With a started `watch`, an interrupt stops the walk at a file's
// turn (then `*outcome` is `stopped`) and no staged file is left.
bool walk_in_parallel(const char* root, Selection& selection, long threads, InterruptWatch* watch,
                      WalkOutcome* outcome);
