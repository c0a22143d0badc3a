// Choosing which walked entries are source files, and patching them.
#pragma once

#include "driver/exclude.h"
#include "patch/patch.h"
#include "walk/walk.h"

#include <cstddef>
#include <cstdint>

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

// For the forms that write nothing: the files the run that writes would
// have rewritten so far, by identity, and how often, so that a file reached
// again shows what that run would find. Only the identity is kept (and, for
// a file with several names, the final path of the name written, since a
// write back replaces that name alone): never a text, which is made again
// from the file when needed.
class DryWrites final : public EarlierWrites {
  public:
    DryWrites() = default;
    DryWrites(const DryWrites&) = delete;
    DryWrites& operator=(const DryWrites&) = delete;
    ~DryWrites();

    long rewrites(const char* path, const FileIdentity& identity,
                  std::uint32_t links) const override;
    // Whether any name of the file was rewritten.
    bool knows(const FileIdentity& identity) const;
    // The run rewrites the file that `path` leads to once more, after the
    // `earlier` rewrites its text had seen. False when out of memory.
    bool note(const char* path, const FileIdentity& identity, std::uint32_t links, long earlier);

  private:
    struct Record {
        FileIdentity file;
        char* entry; // the final path of the name rewritten; null: every name
        std::uint32_t rewrites;
        bool used;
    };
    std::size_t slot_of(const FileIdentity& identity) const;
    bool grow();

    // Open addressing, a power of two of slots, up to three quarters used:
    // 32 bytes a slot, about 50 for each file that would change.
    Record* table_ = nullptr;
    std::size_t room_ = 0;
    std::size_t count_ = 0;
};

// What the walk callback needs and what it tells the driver.
struct Selection {
    PatchSettings settings;
    bool keep_going = false;
    // The root as given: a diff names files relative to it, --exclude
    // matches paths below it. Empty for a file named on its own.
    const char* root = nullptr;
    // The root's final path, for a diff to name the targets of links (null:
    // none is named).
    char* final_root = nullptr;
    DryWrites written;                    // only for the forms that write nothing
    const ExcludeSet* excludes = nullptr; // null or empty: nothing is left out
    bool list = false;                    // -l: say the path of each file changed
    // -o's file, which is never taken for a source, whatever name reaches
    // it: the findings would be read back and the file written twice.
    bool has_output = false;
    FileIdentity output;

    bool file_failed = false;     // some file could not be read, repaired or written
    bool file_changed = false;    // the repairs changed some file
    bool met_complicated = false; // some file failed on a '<' in a default argument
    FailedFile* failed = nullptr; // in walk order, when keeping going
    FailedFile* last_failed = nullptr;

    Selection() = default;
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection();
};

// Whether the walk callback patches this entry: a file with a source name
// that no --exclude pattern leaves out, and not -o's file.
bool is_selected(const Selection& selection, const DirEntry& entry);

// Whether `path` leads to -o's file.
bool is_output_file(const Selection& selection, const char* path);

// The two halves of patching one selected file, for a run that reads ahead:
// reading and repairing (which prints the file's messages and reads nothing
// of the Selection but its settings and root), then writing it back and
// telling the outcome, which only the thread that owns the Selection does.
// `in_turn`: called at the file's turn in the walk's order, by the thread
// that finishes the files, so that the forms that write nothing see what
// the earlier files did (a thread that prepares ahead cannot: its file is
// done again at its turn when an earlier one changed the same file).
// `is_link`: the walk found a link to the file. `make_room` and its
// context, when given, are the settings' (see PatchSettings).
void prepare_selected(const Selection& selection, const char* path, bool is_link, bool in_turn,
                      PreparedFile& prepared, bool (*make_room)(void*) = nullptr,
                      void* room_context = nullptr);
WalkVerdict finish_selected(Selection& selection, const char* path, PreparedFile& prepared,
                            const WriteBackAid& aid = WriteBackAid());

// The walk callback; `context` is a Selection. Patches each selected file.
// A file that fails gets its path reported after the patcher's own
// messages and stops the walk, unless the Selection keeps going: then it is
// recorded and the walk goes on.
WalkVerdict select_and_patch(void* context, DirEntry& entry);
