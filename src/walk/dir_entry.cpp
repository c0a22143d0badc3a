#include "walk/walk.h"

#include "base/alloc.h"

#include <cstring>

DirEntry::~DirEntry() {
    mem_free(path);
}

bool DirEntry::set_path(const char* text) {
    if (!text) {
        mem_free(path);
        path = nullptr;
        return true;
    }
    std::size_t n = std::strlen(text);
    if (path) {
        // A held buffer is reused when the new text fits and does not waste
        // more than half of it.
        std::size_t held = std::strlen(path);
        if (held >= n && held <= 2 * n) {
            std::memcpy(path, text, n + 1);
            return true;
        }
        mem_free(path);
    }
    path = static_cast<char*>(mem_alloc(n + 1));
    if (!path)
        return false;
    std::memcpy(path, text, n + 1);
    return true;
}
