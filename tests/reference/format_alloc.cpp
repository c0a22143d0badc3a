#include "reference/reference.h"

#include "base/alloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char* format_alloc(const char* format, ...) {
    std::size_t size = std::strlen(format) + 1;
    for (;;) {
        char* buffer = static_cast<char*>(mem_alloc(size));
        if (!buffer)
            return nullptr;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buffer, size, format, args);
        va_end(args);
        if (n < 0) {
            // Some formatters only say that the output did not fit.
            size += 16;
        } else if (static_cast<std::size_t>(n) < size) {
            buffer[n] = '\0';
            return buffer;
        } else {
            size = static_cast<std::size_t>(n) + 1;
        }
        mem_free(buffer);
    }
}
