#include "base/console.h"

#include "base/console_target.h"
#include "base/console_write.h"

#include <cstdarg>

namespace {
bool out_interactive = true; // until console_init has looked
bool err_interactive = true;
bool shared_target = false;
ConsoleSink sink = nullptr;
bool binary_stdout = false;

constexpr std::size_t kBlock = 1 << 16;
char out_buffer[kBlock];
char err_buffer[kBlock];

void print(FILE* stream, bool interactive, const char* format, va_list args) {
    if (sink) {
        sink(stream == stderr, format, args);
        return;
    }
    // Two streams that end in the same file keep their order by sharing
    // one buffer, rather than flushing each other at every switch.
    if (shared_target) {
        stream = stdout;
        interactive = out_interactive;
    }
    console_write(stream, interactive, format, args);
    if (interactive)
        std::fflush(stream);
}
} // namespace

void console_init() {
    out_interactive = stream_is_terminal(stdout);
    err_interactive = stream_is_terminal(stderr);
    shared_target = streams_share_target(stdout, stderr);
    std::setvbuf(stdout, out_buffer, _IOFBF, kBlock);
    std::setvbuf(stderr, err_buffer, _IOFBF, kBlock);
}

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(stdout, out_interactive, format, args);
    va_end(args);
}

void warn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(stderr, err_interactive, format, args);
    va_end(args);
}

void say_bytes(const char* data, std::size_t size) {
    if (sink)
        return;
    if (!binary_stdout) {
        // Line ends must reach the reader unchanged.
        stream_set_binary(stdout);
        binary_stdout = true;
    }
    std::fwrite(data, 1, size, stdout);
    if (out_interactive)
        std::fflush(stdout);
}

void console_set_sink(ConsoleSink new_sink) {
    sink = new_sink;
}
