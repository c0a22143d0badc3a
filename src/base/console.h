// The program's only log: informational output on stdout, warnings and errors
// on stderr, one formatted print per message.
#pragma once

#include "base/mem_array.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Chooses buffering once at start-up: a terminal sees every message before the
// print returns; a redirected stream is written in large blocks and flushed
// when the process ends.
void console_init();

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));  // stdout
void warn(const char* format, ...) __attribute__((format(printf, 1, 2))); // stderr

// True once some output to stdout could not be written (a full disk, a
// reader that went away): from then on stdout gets nothing more.
bool console_output_lost();
// Writes out what stdout still holds in its buffer; false when any output
// to stdout was lost, this last part included.
bool console_flush();

// Test hook: while set, every message goes to the sink instead of a stream.
using ConsoleSink = void (*)(bool to_stderr, const char* format, va_list args);
void console_set_sink(ConsoleSink sink);

// Writes bytes to stdout as they are (zero bytes and line ends included),
// in order with say(); for output that other programs read, such as a diff.
void say_bytes(const char* data, std::size_t size);
// Writes UTF-8 text to stdout in order with say_bytes: on a console that
// shows text (Windows), as say() shows it; elsewhere as the bytes they are.
void say_text(const char* data, std::size_t size);
// True when stdout is such a console: a name's non-ASCII characters are then
// worth showing as text rather than as escaped bytes.
bool console_shows_text();

// Writes out whatever the streams hold, as the end of the process would.
void console_write_out();

// For the thread that ends the process on an interrupt while the thread
// printing may be stuck in a write (a pipe nobody reads). The mark counts
// the writes to the streams begun, twice, and is odd while one is under
// way.
std::uint64_t console_write_mark();
// True when the write under way at `mark` (odd) is still under way: the
// console is then the caller's, and the thread in that write, once it
// returns, waits for the end of the process and prints nothing more. False
// when that write has ended.
bool console_seize(std::uint64_t mark);

// What one thread printed while recording, stdout and stderr in print order,
// kept until the thread that owns the console replays it. This is how work
// done ahead on other threads reaches the console in the order of the walk.
class ConsoleRecord {
  public:
    // False when some print could not be kept, for want of memory or
    // because the record would have grown past its limit: the record is
    // then incomplete and must not be replayed. What it held is given back
    // at once, and later prints are dropped unformatted.
    bool complete() const { return complete_; }
    // Incomplete by its limit alone, not for want of memory.
    bool outgrown() const { return outgrown_; }
    // The memory it holds.
    std::size_t bytes() const { return chunks_.room(); }
    // At most `bytes` kept; unlimited by default.
    void limit_to(std::size_t bytes) { limit_ = bytes; }
    void clear() {
        chunks_.clear();
        complete_ = true;
        outgrown_ = false;
    }

  private:
    friend struct ConsoleRecordAccess;
    MemArray<char> chunks_; // per print: kind, length, then the bytes
    bool complete_ = true;
    bool outgrown_ = false;
    std::size_t limit_ = static_cast<std::size_t>(-1);
};

// While set (per thread), say, warn and say_bytes on this thread go to
// `record` instead of the streams. Null ends recording.
void console_record_to(ConsoleRecord* record);
// Prints a record's messages as they would have been printed at first.
void console_replay(const ConsoleRecord& record);
