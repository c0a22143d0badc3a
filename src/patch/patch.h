// Processing of one source file: read it, run the repairs, write it back
// when they changed it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/file_io.h"

// The text of one file while the repairs run: an owned, NUL-terminated
// mem_alloc buffer that a repair may edit in place or replace.
struct SourceText {
    char* text = nullptr;

    SourceText() = default;
    explicit SourceText(char* owned) : text(owned) {}
    SourceText(const SourceText&) = delete;
    SourceText& operator=(const SourceText&) = delete;
    ~SourceText();
};

// For the forms that write nothing: what the run that writes would have done
// to a file before it reaches it again (through a link, a second name), so
// that each reach shows the text that run would find there.
class EarlierWrites {
  public:
    // How many times that run would have rewritten the text that `path` now
    // leads to (the file `identity`, which has `links` names).
    virtual long rewrites(const char* path, const FileIdentity& identity,
                          std::uint32_t links) const = 0;

  protected:
    ~EarlierWrites() = default;
};

// How a file's repairs are shown.
enum class Showing {
    console, // the progress line, a notice per repair, warnings and errors
    check,   // one line per finding, placed in the file on disk
    diff,    // a unified diff on stdout; warnings and errors as on the console
    quiet    // warnings and errors as on the console, nothing on stdout
};

// The kinds of findings and failures, each with a stable code for the
// formats that machines read, the text of its check line and its severity.
struct CheckRule {
    const char* code;
    const char* text;
    const char* severity; // note, warning or error
};
extern const CheckRule kCheckRules[];
extern const std::size_t kCheckRuleCount;

// One finding of a check, or one failed file, for a writer of findings.
struct CheckFinding {
    const char* path;
    std::size_t rule; // index into kCheckRules
    long long line;   // 1-based; 0 when it has no place
    long long column;
    // A note's repair: bytes [start, end) of the file on disk become
    // `replacement`.
    bool has_edit;
    std::size_t start;
    std::size_t end;
    const char* replacement;
    std::size_t replacement_length;
    // The finding's line on disk from its start: `column` - 1 bytes of it
    // come before the finding. Null when there is no place, or no text.
    const char* line_text = nullptr;
};

// Takes a check's findings instead of the check lines.
class FindingSink {
  public:
    virtual void finding(const CheckFinding& finding) = 0;

  protected:
    ~FindingSink() = default;
};

// How the template parameter repair delimits a default argument.
enum class DefaultReading : unsigned char {
    flat,  // up to the next ',' or '>'; a '<' in it is an error
    nested // through matched brackets; where that fails, as flat; a file
           // that would then end in an error is read flat throughout
};

struct PatchSettings {
    bool write = true; // false: nothing is opened for writing or created
    DefaultReading defaults = DefaultReading::flat;
    Showing showing = Showing::console;
    bool progress = true; // the console's progress line
    // The file's name in a diff: relative to the root, '/' between names.
    // Null: the file is left out of the diff (a link that leads out of the
    // tree, or a name UTF-8 cannot give exactly: `inexact_name`), with a
    // warning when the repairs change it.
    const char* diff_name = nullptr;
    bool inexact_name = false;
    // Null: every file is taken as the tree holds it now.
    const EarlierWrites* earlier = nullptr;
    // A check tells its findings here, failures included, when set; only
    // the thread that owns the sink may patch with it.
    FindingSink* findings = nullptr;
    // Called when reading the file failed for want of descriptors or
    // memory that others hold: true when they let go of some, and the read
    // is tried once more. Null: a failed read fails the file.
    bool (*make_room)(void* context) = nullptr;
    void* room_context = nullptr;
};

enum class FileFailure {
    none,
    reading,              // cannot be opened, is not a regular file, or read in full
    complicated_template, // a default argument holds a '<'
    sick_template,        // the text ends inside a default argument
    no_memory,            // a repair ran out of memory
    opening,              // cannot be written in place
    writing               // the new text could not be written or put in place
};

struct PatchOutcome {
    FileFailure failure = FileFailure::none;
    bool changed = false; // the repairs changed the text (written or not)
    // Where the failure lies in the file on disk, 1-based (the column in
    // bytes); 0 when it has no place.
    long long line = 0;
    long long column = 0;
};

// Reads the file, runs the repairs and, when they changed it and `settings`
// allow, replaces it. Prints what `settings.showing` asks for, failures
// included; a failed file keeps every byte.
PatchOutcome patch_file(const char* path, const PatchSettings& settings);

// A file read and repaired, its messages printed, not yet written back: the
// two halves of patch_file, for a caller that reads ahead of its writes.
struct PreparedFile {
    PatchOutcome outcome; // a failure here is printed already
    // Which file was read, when it was: told by the open file, since a look
    // at the name could see a replacement that an earlier write back made
    // and miss that the bytes read are the old ones.
    bool identified = false;
    FileIdentity identity;
    std::uint32_t links = 0; // the names the file had
    // How many earlier rewrites of the text the repairs were run again for
    // before this reach's own (settings.earlier).
    long earlier = 0;
    // What the read told: the file's state when it was read, or that it
    // failed for want of room that may come free.
    ReadNote read;
    SourceText source; // the repaired text before the kept tail
    SourceText kept;   // owns the tail's bytes when there is a tail
    const char* tail = nullptr;
    std::size_t tail_size = 0;
    bool write_back = false; // changed, and the settings write
    // The new text written ahead into a temporary file: finish_file then
    // only renames it. A failing rename is left to the whole replacement.
    StagedReplacement staged;
};
// Stages the write back of a prepared file into `staged` (not into
// `prepared`, so that its owner can say when it takes it). False: nothing
// staged, finish_file does the whole replacement.
bool stage_file(const char* path, const PreparedFile& prepared, StagedReplacement& staged);
void prepare_file(const char* path, const PatchSettings& settings, PreparedFile& prepared);
// Replaces the file with the prepared text when there is one to write, and
// prints why when that fails; `aid` is handed to the write back.
PatchOutcome finish_file(const char* path, const PatchSettings& settings, PreparedFile& prepared,
                         const WriteBackAid& aid = WriteBackAid());

// The plain run: console messages, changes written. True when the file was
// processed, changed or not; false after an error message.
bool patch_file(const char* path);

// How a failed file is told.
struct FailureTexts {
    FileFailure failure;
    // The console's error line after "error: ", printed after any error of
    // the repairs; null for none.
    const char* console;
    // The rule (index into kCheckRules) whose text the check line and the
    // list of failed files give.
    std::size_t rule;
};
const FailureTexts& failure_texts(FileFailure failure);
// The console's error line of a failure, on stderr.
void warn_console_failure(FileFailure failure);
// An error's line on stderr as a check and the list of failed files give it:
// "PATH:LINE:COL: error: TEXT", or "PATH: error: TEXT" without a place.
void warn_error_finding(const CheckFinding& finding);

// The progress line's size: the value and unit for a text of `length` bytes.
struct ShownSize {
    double value;
    const char* unit;
};
ShownSize shown_size(std::uint64_t length);
