#include "driver/select.h"

#include "base/console.h"
#include "driver/ascii_compare.h"
#include "patch/patch.h"

#include <cstdlib>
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

void select_and_patch(DirEntry& entry) {
    if (entry.is_directory)
        return;
    if (!entry.path) {
        warn("error: not enough memory\n");
        std::exit(-1);
    }
    if (!is_source_path(entry.path))
        return;
    if (patch_file(entry.path))
        return;
    warn("error: error patching '%s'\n", entry.path);
    std::exit(-1);
}
