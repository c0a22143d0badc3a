// The program's only log: informational output on stdout, warnings and errors
// on stderr, one formatted print per message.
#pragma once

#include <cstdarg>
#include <cstdio>

// Chooses buffering once at start-up: a terminal sees every message before the
// print returns; a redirected stream is written in large blocks and flushed
// when the process ends.
void console_init();

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));  // stdout
void warn(const char* format, ...) __attribute__((format(printf, 1, 2))); // stderr

// Test hook: while set, every message goes to the sink instead of a stream.
using ConsoleSink = void (*)(bool to_stderr, const char* format, va_list args);
void console_set_sink(ConsoleSink sink);

// Writes bytes to stdout as they are (zero bytes and line ends included),
// in order with say(); for output that other programs read, such as a diff.
void say_bytes(const char* data, std::size_t size);
