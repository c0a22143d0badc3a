#include "driver/select.h"

#include "base/alloc.h"
#include "base/ascii.h"
#include "base/console.h"
#include "base/mem_ptr.h"
#include "base/messages.h"
#include "walk/dir_platform.h"

#include <cstddef>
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
    if (*below == kDirSeparator || *below == '/')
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

void prepare_selected(const Selection& selection, const char* path, PreparedFile& prepared) {
    PatchSettings settings = selection.settings;
    MemPtr<char[]> name;
    if (settings.showing == Showing::diff) {
        name.reset(name_below_root(selection.root, path));
        settings.diff_name = name.get();
        if (!name) {
            warn(msg::kNoMemory);
            warn(msg::kPatchingFileFailed);
            prepared.outcome.failure = FileFailure::no_memory;
            return;
        }
    }
    prepare_file(path, settings, prepared);
}

WalkVerdict finish_selected(Selection& selection, const char* path, PreparedFile& prepared) {
    const PatchOutcome outcome = finish_file(path, selection.settings, prepared);
    if (outcome.changed)
        selection.file_changed = true;
    if (outcome.failure == FileFailure::none)
        return WalkVerdict::go_on;

    // A check has told the failure in its own form already.
    if (selection.settings.showing != Showing::check)
        warn(msg::kPatchingPathFailed, path);
    selection.file_failed = true;
    if (!selection.keep_going)
        return WalkVerdict::stop;
    // A failure that cannot be listed at the end must not pass unseen.
    if (remember_failure(selection, path, outcome))
        return WalkVerdict::go_on;
    warn(msg::kNoMemory);
    return WalkVerdict::stop;
}

bool is_selected(const DirEntry& entry) {
    // Every entry the walk hands on has a path: a path that cannot be stored
    // fails the walk instead.
    return !entry.is_directory && is_source_path(entry.path);
}

WalkVerdict select_and_patch(void* context, DirEntry& entry) {
    Selection& selection = *static_cast<Selection*>(context);
    if (!is_selected(entry))
        return WalkVerdict::go_on;
    PreparedFile prepared;
    prepare_selected(selection, entry.path, prepared);
    return finish_selected(selection, entry.path, prepared);
}
