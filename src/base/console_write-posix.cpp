#include "base/console_write.h"

bool console_write(std::FILE* stream, bool, const char* format, va_list args) {
    return std::vfprintf(stream, format, args) >= 0;
}

bool console_converts(std::FILE*) {
    return false;
}
