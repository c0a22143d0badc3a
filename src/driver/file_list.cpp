#include "driver/file_list.h"

#include "base/alloc.h"
#include "patch/patch.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// All of standard input, NUL-terminated; null when it fails.
char* read_standard_input(std::size_t* size, bool* no_memory) {
    std::size_t room = 4096;
    std::size_t used = 0;
    char* text = static_cast<char*>(mem_alloc(room + 1));
    if (!text) {
        *no_memory = true;
        return nullptr;
    }
    for (;;) {
        used += std::fread(text + used, 1, room - used, stdin);
        if (used < room)
            break;
        char* bigger = static_cast<char*>(mem_alloc(room * 2 + 1));
        if (!bigger) {
            mem_free(text);
            *no_memory = true;
            return nullptr;
        }
        std::memcpy(bigger, text, used);
        mem_free(text);
        text = bigger;
        room *= 2;
    }
    if (std::ferror(stdin)) {
        mem_free(text);
        return nullptr;
    }
    text[used] = '\0';
    *size = used;
    return text;
}

} // namespace

PathList::~PathList() {
    mem_free(text_);
}

bool PathList::read(const char* from, bool nul, bool* no_memory) {
    *no_memory = false;
    std::size_t size = 0;
    if (std::strcmp(from, "-") == 0) {
        text_ = read_standard_input(&size, no_memory);
    } else {
        std::uint64_t length = 0;
        text_ = read_whole_file(from, &length);
        size = static_cast<std::size_t>(length);
    }
    if (!text_)
        return false;
    char* p = text_;
    char* const end = text_ + size;
    if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    const char separator = nul ? '\0' : '\n';
    while (p < end) {
        char* stop =
            static_cast<char*>(std::memchr(p, separator, static_cast<std::size_t>(end - p)));
        if (!stop)
            stop = end;
        *stop = '\0';
        if (!nul && stop > p && stop[-1] == '\r')
            stop[-1] = '\0';
        if (*p != '\0' && !paths_.push_back(p)) {
            *no_memory = true;
            return false;
        }
        p = stop + 1;
    }
    return true;
}
