#include "driver/select.h"

#include "base/alloc.h"
#include "base/ascii.h"
#include "base/console.h"
#include "base/mem_ptr.h"
#include "base/messages.h"
#include "fs/file_io.h"
#include "patch/unified_diff.h"
#include "walk/walk.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

bool is_source_path(const char* path) {
    static const char* const kExtensions[] = {"h",   "c",   "hpp", "cpp", "hxx",
                                              "cxx", "inl", "cc",  "moc"};
    // The whole path counts: a dotted directory name can supply the dot.
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return false;
    for (const char* extension : kExtensions) {
        if (ascii_casecmp(dot + 1, extension) == 0)
            return true;
    }
    return false;
}

Selection::~Selection() {
    mem_free(final_root);
    while (failed) {
        FailedFile* next = failed->next;
        mem_free(failed);
        failed = next;
    }
}

namespace {

// The path below the root with '/' between names, as a diff names it; null
// when out of memory.
char* name_below_root(const char* root, const char* path) {
    const std::size_t root_length = std::strlen(root);
    const char* below = path + root_length;
    if (root_length > 0 && (*below == kDirSeparator || *below == '/'))
        ++below;
    char* name = mem_strdup(below);
    if (!name)
        return nullptr;
    for (char* p = name; *p; ++p) {
        if (*p == kDirSeparator)
            *p = '/';
    }
    return name;
}

// Whether `path` lies below the folder `root` (both final paths).
bool below(const char* root, const char* path) {
    std::size_t length = std::strlen(root);
    if (std::strncmp(root, path, length) != 0)
        return false;
    // A root such as "/" ends in its separator already.
    if (length > 0 && (root[length - 1] == kDirSeparator || root[length - 1] == '/'))
        return path[length] != '\0';
    return (path[length] == kDirSeparator || path[length] == '/') && path[length + 1] != '\0';
}

bool remember_failure(Selection& selection, const char* path, const PatchOutcome& outcome) {
    const std::size_t length = std::strlen(path);
    void* block = mem_alloc(offsetof(FailedFile, path) + length + 1);
    if (!block)
        return false;
    FailedFile* record = static_cast<FailedFile*>(block);
    record->next = nullptr;
    record->failure = outcome.failure;
    record->line = outcome.line;
    record->column = outcome.column;
    std::memcpy(record->path, path, length + 1);
    if (selection.last_failed)
        selection.last_failed->next = record;
    else
        selection.failed = record;
    selection.last_failed = record;
    return true;
}

} // namespace

DryWrites::~DryWrites() {
    for (std::size_t i = 0; i < room_; ++i)
        mem_free(table_[i].entry);
    mem_free(table_);
}

std::size_t DryWrites::slot_of(const FileIdentity& identity) const {
    std::uint64_t h = identity.index * 0x9e3779b97f4a7c15ull ^ identity.device;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & (room_ - 1);
}

bool DryWrites::knows(const FileIdentity& identity) const {
    if (count_ == 0)
        return false;
    for (std::size_t i = slot_of(identity); table_[i].used; i = (i + 1) & (room_ - 1)) {
        if (table_[i].file == identity)
            return true;
    }
    return false;
}

long DryWrites::rewrites(const char* path, const FileIdentity& identity,
                         std::uint32_t links) const {
    if (!knows(identity))
        return 0;
    // A write back replaces the name it went through: another name of the
    // file still leads to the old text, unless it leads through a link to
    // that name. A name that cannot be told counts as another.
    MemPtr<char[]> entry;
    if (links > 1)
        entry.reset(final_path(path));
    long every_name = 0;
    for (std::size_t i = slot_of(identity); table_[i].used; i = (i + 1) & (room_ - 1)) {
        const Record& r = table_[i];
        if (!(r.file == identity))
            continue;
        if (!r.entry)
            every_name = r.rewrites;
        else if (entry && std::strcmp(r.entry, entry.get()) == 0)
            return r.rewrites;
    }
    return every_name;
}

bool DryWrites::grow() {
    const std::size_t room = room_ ? room_ * 2 : 64;
    Record* table = static_cast<Record*>(mem_alloc(room * sizeof(Record)));
    if (!table)
        return false;
    for (std::size_t i = 0; i < room; ++i)
        table[i] = Record{FileIdentity(), nullptr, 0, false};
    Record* old = table_;
    const std::size_t old_room = room_;
    table_ = table;
    room_ = room;
    for (std::size_t i = 0; i < old_room; ++i) {
        if (!old[i].used)
            continue;
        std::size_t at = slot_of(old[i].file);
        while (table_[at].used)
            at = (at + 1) & (room_ - 1);
        table_[at] = old[i];
    }
    mem_free(old);
    return true;
}

bool DryWrites::note(const char* path, const FileIdentity& identity, std::uint32_t links,
                     long earlier) {
    // With one name, every path to the file leads to it, and so does every
    // name of a file rewritten in place. Otherwise the name written is told
    // by its final path; one that cannot be told counts for every name.
    MemPtr<char[]> entry;
    if (links > 1 && !rewritten_in_place(path))
        entry.reset(final_path(path));
    if (count_ > 0) {
        for (std::size_t i = slot_of(identity); table_[i].used; i = (i + 1) & (room_ - 1)) {
            Record& r = table_[i];
            if (r.file == identity && (r.entry && entry ? std::strcmp(r.entry, entry.get()) == 0
                                                        : r.entry == entry.get())) {
                r.rewrites = static_cast<std::uint32_t>(earlier + 1);
                return true;
            }
        }
    }
    if (4 * (count_ + 1) > 3 * room_ && !grow())
        return false;
    std::size_t at = slot_of(identity);
    while (table_[at].used)
        at = (at + 1) & (room_ - 1);
    table_[at] = Record{identity, entry.release(), static_cast<std::uint32_t>(earlier + 1), true};
    ++count_;
    return true;
}

void prepare_selected(const Selection& selection, const char* path, bool is_link, bool in_turn,
                      PreparedFile& prepared, bool (*make_room)(void*), void* room_context) {
    PatchSettings settings = selection.settings;
    settings.make_room = make_room;
    settings.room_context = room_context;
    if (in_turn && !settings.write)
        settings.earlier = &selection.written;
    MemPtr<char[]> name;
    bool named = false; // the diff names the file by `name`
    if (settings.showing == Showing::diff && (is_link || leads_elsewhere(path))) {
        // Shown under the name of the file that is written, when the tree
        // holds it; one outside is left out.
        MemPtr<char[]> target(final_path(path));
        if (target && selection.final_root && below(selection.final_root, target.get())) {
            name.reset(name_below_root(selection.final_root, target.get()));
            named = true;
        }
    } else if (settings.showing == Showing::diff) {
        name.reset(name_below_root(selection.root, path));
        named = true;
    }
    if (named) {
        settings.diff_name = name.get();
        if (!name) {
            warn(msg::kErrorLine, msg::kNotEnoughMemory);
            warn_console_failure(FileFailure::no_memory);
            prepared.outcome.failure = FileFailure::no_memory;
            return;
        }
    }
    // A name the diff cannot give exactly would lead a tool to some other
    // file, or none: such a file is left out, and said so.
    if (settings.diff_name && !is_exact_utf8_name(settings.diff_name)) {
        settings.diff_name = nullptr;
        settings.inexact_name = true;
    }
    prepare_file(path, settings, prepared);
}

namespace {

// -l's line: the path as it is, unless that would not be one line that
// reads back as the path (a control byte, a '"' in front). Then it is in C
// quotes as a diff names it: \n and its kind, \", \\, other bytes in octal.
void list_path(const char* path) {
    bool quoted = path[0] == '"';
    for (const char* p = path; *p; ++p)
        quoted = quoted || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f;
    if (!quoted) {
        say(msg::kListedPath, path);
        return;
    }
    say_bytes("\"", 1);
    say_quoted_rest(path, true);
}

// Output that cannot be written makes a preview worthless: it stops at the
// file whose output was lost. A run that writes goes on to the end, so that
// the tree ends as it would with the output read.
WalkVerdict go_on_unless_output_lost(const Selection& selection) {
    if (!selection.settings.write && console_output_lost())
        return WalkVerdict::stop;
    return WalkVerdict::go_on;
}

} // namespace

WalkVerdict finish_selected(Selection& selection, const char* path, PreparedFile& prepared,
                            const WriteBackAid& aid) {
    const PatchOutcome outcome = finish_file(path, selection.settings, prepared, aid);
    if (outcome.changed)
        selection.file_changed = true;
    if (outcome.changed && !selection.settings.write && prepared.identified &&
        !selection.written.note(path, prepared.identity, prepared.links, prepared.earlier)) {
        // Later names of the file could not be shown as the run finds them.
        warn(msg::kErrorLine, msg::kNotEnoughMemory);
        selection.file_failed = true;
        return WalkVerdict::stop;
    }
    if (outcome.failure == FileFailure::none) {
        if (selection.list && outcome.changed)
            list_path(path);
        return go_on_unless_output_lost(selection);
    }

    // A check has told the failure in its own form already.
    if (selection.settings.showing != Showing::check)
        warn(msg::kPatchingPathFailed, path);
    selection.file_failed = true;
    if (outcome.failure == FileFailure::complicated_template)
        selection.met_complicated = true;
    if (!selection.keep_going)
        return WalkVerdict::stop;
    // A failure that cannot be listed at the end must not pass unseen.
    if (remember_failure(selection, path, outcome))
        return go_on_unless_output_lost(selection);
    warn(msg::kErrorLine, msg::kNotEnoughMemory);
    return WalkVerdict::stop;
}

bool is_output_file(const Selection& selection, const char* path) {
    FileState state;
    return selection.has_output && state_of_file(path, &state) &&
           state.identity == selection.output;
}

bool is_selected(const Selection& selection, const DirEntry& entry) {
    // Every entry the walk hands on has a path: a path that cannot be stored
    // fails the walk instead.
    if (entry.is_directory || !is_source_path(entry.path) || is_output_file(selection, entry.path))
        return false;
    if (!selection.excludes || selection.excludes->empty())
        return true;
    // A folder that matches leaves out all below it: its files are left out
    // here, one by one, by the folders on their way.
    const char* below = entry.path + std::strlen(selection.root);
    if (*below == kDirSeparator || *below == '/')
        ++below;
    return !selection.excludes->excludes(below, false);
}

WalkVerdict select_and_patch(void* context, DirEntry& entry) {
    Selection& selection = *static_cast<Selection*>(context);
    if (!is_selected(selection, entry))
        return WalkVerdict::go_on;
    PreparedFile prepared;
    prepare_selected(selection, entry.path, entry.is_link, true, prepared);
    return finish_selected(selection, entry.path, prepared);
}
