#include "driver/file_list.h"

#include "base/alloc.h"
#include "driver/output_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// All of `in`, NUL-terminated; null when it fails. A stream, not a file
// sized first: a pipe, a FIFO or a terminal has no size.
char* read_stream(std::FILE* in, std::size_t* size, bool* no_memory) {
    std::size_t room = 4096;
    std::size_t used = 0;
    char* text = static_cast<char*>(mem_alloc(room + 1));
    if (!text) {
        *no_memory = true;
        return nullptr;
    }
    for (;;) {
        used += std::fread(text + used, 1, room - used, in);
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
    if (std::ferror(in)) {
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

PathList::Result PathList::read(const char* from, bool nul) {
    bool no_memory = false;
    std::size_t size = 0;
    if (std::strcmp(from, "-") == 0) {
        text_ = read_stream(stdin, &size, &no_memory);
    } else {
        std::FILE* in = open_input_file(from);
        if (!in)
            return Result::unreadable;
        text_ = read_stream(in, &size, &no_memory);
        std::fclose(in);
    }
    if (!text_)
        return no_memory ? Result::no_memory : Result::unreadable;
    char* p = text_;
    char* const end = text_ + size;
    if (!nul && std::memchr(p, '\0', size))
        return Result::holds_nul;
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
        if (*p != '\0' && !paths_.push_back(p))
            return Result::no_memory;
        p = stop + 1;
    }
    return Result::ok;
}
