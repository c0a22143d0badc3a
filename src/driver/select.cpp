#include "driver/select.h"

#include "base/ascii.h"
#include "base/console.h"
#include "base/messages.h"
#include "patch/patch.h"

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

WalkVerdict select_and_patch(void* context, DirEntry& entry) {
    Selection& selection = *static_cast<Selection*>(context);
    // Every entry the walk hands on has a path: a path that cannot be stored
    // fails the walk instead.
    if (entry.is_directory || !is_source_path(entry.path))
        return WalkVerdict::go_on;
    if (patch_file(entry.path))
        return WalkVerdict::go_on;
    warn(msg::kPatchingPathFailed, entry.path);
    selection.file_failed = true;
    return WalkVerdict::stop;
}
