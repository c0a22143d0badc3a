#include "base/console_write.h"

void console_write(std::FILE* stream, bool, const char* format, va_list args) {
    std::vfprintf(stream, format, args);
}

bool console_converts(std::FILE*) {
    return false;
}
