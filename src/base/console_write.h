// How one formatted message reaches a standard stream; one implementation
// per platform. POSIX writes the bytes as they are. Windows turns the
// program's UTF-8 into what the stream's reader expects: UTF-16 for a
// console, the ANSI code page for a file or pipe.
#pragma once

#include <cstdarg>
#include <cstdio>

// False when the message could not be written (a buffered stream may also
// tell a failure later, by its error indicator).
bool console_write(std::FILE* stream, bool terminal, const char* format, va_list args);
// True when console_write turns the stream's text into characters (a
// Windows console) instead of passing its bytes on.
bool console_converts(std::FILE* stream);
