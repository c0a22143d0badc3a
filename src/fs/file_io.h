// Whole-file reading and the safe replacement of a file's contents; one
// implementation per platform: file_io-posix.cpp and file_io-win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "fs/temp_name.h"

// Which file was read: the same for every name of one file, and different
// once a file has been replaced by a new one.
struct FileIdentity {
    std::uint64_t device = 0; // POSIX: st_dev; Windows: the volume's serial
    std::uint64_t index = 0;  // POSIX: st_ino; Windows: the file index

    bool operator==(const FileIdentity& other) const {
        return device == other.device && index == other.index;
    }
    bool operator<(const FileIdentity& other) const {
        return device != other.device ? device < other.device : index < other.index;
    }
};

// What a look at a file tells without reading it: which file it is, its
// size, and when its bytes and its metadata (mode, owner, links) last
// changed. Equal at two moments while nobody wrote, replaced or changed
// the file (within the times' resolution).
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0; // Windows: the creation time
    std::int64_t changed_nanoseconds = 0;
    std::uint32_t mode = 0; // POSIX: st_mode; Windows: the attributes

    bool operator==(const FileState& other) const {
        return identity == other.identity && size == other.size &&
               modified_seconds == other.modified_seconds &&
               modified_nanoseconds == other.modified_nanoseconds &&
               changed_seconds == other.changed_seconds &&
               changed_nanoseconds == other.changed_nanoseconds && mode == other.mode;
    }
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

// What a read tells besides the bytes.
struct ReadNote {
    // Of the file opened, taken before its bytes were read: a write during
    // the read leaves it unlike the file afterwards.
    FileState state;
    // The read failed for want of descriptors or memory, which other
    // threads may give back: another try could succeed.
    bool lacked_room = false;
};

// Reads a regular file (links followed) into a new mem_alloc buffer of
// size + 1 bytes, the last one NUL. Null when the file cannot be opened, is
// not a regular file, or cannot be sized, allocated or read in full.
// `size` receives the byte count, which zero bytes in the file may make
// more than the text's length. `identity`, when given, receives the
// identity of the file opened, which is the one the bytes came from
// whatever happens to its name meanwhile. `links`, when given, receives how
// many names the file has; `note`, what the read told besides.
char* read_file_bytes(const char* path, std::uint64_t* size, FileIdentity* identity = nullptr,
                      std::uint32_t* links = nullptr, ReadNote* note = nullptr);

// The full path of what `path` names, every link followed and every folder
// named as the system names it, so that two paths of one file give one
// text: a new mem_alloc string in the program's narrow form. Null when the
// system cannot tell or memory runs out.
char* final_path(const char* path);

// The state of the file that `path` names now, links followed. False when
// there is none (gone, or it cannot be looked at).
bool state_of_file(const char* path, FileState* state);

// Whether `path` is a link the walk may have missed: its final path is not
// its folder's final path and its own name. Windows marks links by their
// attributes, which the walk reads, but Wine marks no link to a file; a
// POSIX walk tells every link, so there this is false. False too when the
// system cannot tell.
bool leads_elsewhere(const char* path);

// Whether `name`, in the program's narrow form, is a file's exact name in
// UTF-8, as a diff must carry it. POSIX names are bytes, carried as they
// are: always. Windows: not when it holds a lone surrogate (kept as its own
// three bytes, which no tool reads back) or U+FFFD, which Wine gives for the
// bytes of a Unix name that are not UTF-8, and which names some other file
// or none.
bool is_exact_utf8_name(const char* name);

// Whether `path` names nothing now (the name itself, not a link's target)
// while its folder is still there: a file removed or renamed away. False
// when something is there, the folder is gone too, or the system cannot
// tell.
bool name_gone(const char* path);

// Freeing a replaced file's blocks can cost more than writing its new text
// (ext4). A closer given to a write back takes the replaced original, still
// open, instead of its being closed at once, so that another thread can do
// that part (by close_replaced). Windows keeps nothing: no closer is called
// there.
class ReplacedCloser {
  public:
    virtual void keep(std::intptr_t handle) = 0;

  protected:
    ~ReplacedCloser() = default;
};
void close_replaced(std::intptr_t handle);

// Whoever may hold the room that a write back lacks: blocks, inodes,
// descriptors or memory that it could give back.
class RoomKeeper {
  public:
    // Gives back what it holds of that; true when it gave back any, so
    // that another attempt may find the room the last one lacked.
    virtual bool release_room() = 0;

  protected:
    ~RoomKeeper() = default;
};

// What a write back is handed by a caller that holds files or room of its
// own; both may be null (then the original is closed at once, and a failure
// is final).
struct WriteBackAid {
    ReplacedCloser* closer = nullptr;
    // Asked once when an attempt failed for want of room (a full disk or
    // quota, no descriptor, no memory); when it gave back some, the
    // attempt is made once more, so that a full disk fails only where it
    // would have failed without what the caller held.
    RoomKeeper* room = nullptr;
};

enum class ReplaceResult {
    ok,
    open_failed, // not writable in place, or no temporary file could be made
    write_failed // a write, the flush, the close or the final rename failed
};

// Replaces the contents of `path` with `head` followed by `tail`, atomically:
// the new bytes go to a temporary file in the same directory that then takes
// the original's place. On failure the original is untouched and the
// temporary file is gone. A link is followed: its target is replaced.
ReplaceResult replace_file(const char* path, const char* head, std::size_t head_size,
                           const char* tail, std::size_t tail_size,
                           const WriteBackAid& aid = WriteBackAid());

// Whether replace_file would rewrite the file that `path` leads to in place
// (its folder refuses a replacement) rather than replace it by a new file:
// then every name of the file sees the new text. Asked without opening
// anything for writing; false when it cannot be told.
bool rewritten_in_place(const char* path);

struct StagedFolder; // each platform's own

// A replacement written ahead of the moment it is to take effect: the new
// text in a temporary file beside the file it replaces, as replace_file
// makes it, waiting to take the original's name. Whoever owns one owns that
// temporary file: it is removed unless committed.
class StagedReplacement {
  public:
    StagedReplacement() = default;
    StagedReplacement(const StagedReplacement&) = delete;
    StagedReplacement& operator=(const StagedReplacement&) = delete;
    ~StagedReplacement();

    // Makes the temporary file for `path`, replacing whatever this held.
    // False, with nothing made, when replace_file would do anything but
    // write a temporary file and rename it (the file or its folder refuse
    // that, a path is too long), or when a step fails: then it is left to
    // replace_file, which tells why.
    bool stage(const char* path, const char* head, std::size_t head_size, const char* tail,
               std::size_t tail_size);
    bool staged() const { return temp_ != nullptr; }
    // Puts the staged text in place, as replace_file's rename does (the
    // closer, when given, gets the original). False when nothing is staged
    // or the rename fails: then the temporary file is gone and the original
    // untouched.
    bool commit(ReplacedCloser* closer = nullptr);
    // Removes the temporary file.
    void discard();
    void swap(StagedReplacement& other) {
        std::swap(folder_, other.folder_);
        std::swap(temp_, other.temp_);
        std::swap(target_, other.target_);
    }

  private:
    // The folder that holds both files, open: they are renamed and removed
    // through it, so that a folder renamed meanwhile keeps nothing behind.
    // Shared with the other files staged in it.
    StagedFolder* folder_ = nullptr;
    // POSIX: mem_alloc names in the folder; Windows: no folder, and the
    // whole paths as the system takes them (wide text). Null: nothing staged.
    char* temp_ = nullptr;
    char* target_ = nullptr; // the file to replace, links resolved
};

// How many files the process may have open at once, as far as it can
// tell; what the run keeps open ahead of its writes stays well within it.
long open_files_allowed();
