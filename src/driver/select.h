// Choosing which walked entries are source files, and patching them.
#pragma once

#include "patch/patch.h"
#include "walk/walk.h"

// True when the text after the path's last '.' is a source extension
// (h, c, hpp, cpp, hxx, cxx, inl, cc, moc), ignoring ASCII case.
bool is_source_path(const char* path);

// One file that failed, kept for the list at the end of a run that goes on.
struct FailedFile {
    FailedFile* next;
    FileFailure failure;
    long long line; // 0: no place
    long long column;
    char path[1]; // NUL-terminated, allocated with the record
};

// What the walk callback needs and what it tells the driver.
struct Selection {
    PatchSettings settings;
    bool keep_going = false;
    // The root as given: a diff names files relative to it.
    const char* root = nullptr;

    bool file_failed = false;     // some file could not be read, repaired or written
    bool file_changed = false;    // the repairs changed some file
    FailedFile* failed = nullptr; // in walk order, when keeping going
    FailedFile* last_failed = nullptr;

    Selection() = default;
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection();
};

// Whether the walk callback patches this entry: a file with a source name.
bool is_selected(const DirEntry& entry);

// The two halves of patching one selected file, for a run that reads ahead:
// reading and repairing (which prints the file's messages and reads nothing
// of the Selection but its settings and root), then writing it back and
// telling the outcome, which only the thread that owns the Selection does.
void prepare_selected(const Selection& selection, const char* path, PreparedFile& prepared);
WalkVerdict finish_selected(Selection& selection, const char* path, PreparedFile& prepared);

// The walk callback; `context` is a Selection. Patches each selected file.
// A file that fails gets its path reported after the patcher's own
// messages and stops the walk, unless the Selection keeps going: then it is
// recorded and the walk goes on.
WalkVerdict select_and_patch(void* context, DirEntry& entry);
