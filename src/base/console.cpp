#include "base/console.h"

#include "base/console_target.h"
#include "base/console_write.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <thread>

namespace {
bool out_interactive = true; // until console_init has looked
bool err_interactive = true;
bool shared_target = false;
// A stream the process was started without: its output is dropped.
bool out_present = true;
bool err_present = true;
// Some output to stdout could not be written: what follows is dropped too,
// and the driver tells it at the end.
bool out_lost = false;
ConsoleSink sink = nullptr;
bool binary_stdout = false;
bool out_shows_text = false;

constexpr std::size_t kBlock = 1 << 16;
char out_buffer[kBlock];
char err_buffer[kBlock];

thread_local ConsoleRecord* recording = nullptr;

enum Kind : char { kOut, kErr, kOutBytes, kOutText };

std::atomic<std::uint64_t> write_mark{0};
constexpr std::uint64_t kSeized = std::uint64_t{1} << 63;

// Around every write to a stream. A seized console stays with the thread
// that seized it: the one that was writing never gets back to the program.
class WriteSection {
  public:
    WriteSection() { stay_if_seized(write_mark.fetch_add(1)); }
    ~WriteSection() { stay_if_seized(write_mark.fetch_add(1)); }
    WriteSection(const WriteSection&) = delete;
    WriteSection& operator=(const WriteSection&) = delete;

  private:
    static void stay_if_seized(std::uint64_t mark) {
        while (mark & kSeized)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
};

// A full buffer is written out inside a later print, so a failure may show
// on the stream only then; the stream's error indicator keeps it.
bool out_failed() {
    if (!out_lost && std::ferror(stdout))
        out_lost = true;
    return out_lost;
}

} // namespace

struct ConsoleRecordAccess {
    static void give_up(ConsoleRecord& record) {
        record.complete_ = false;
        mem_free(record.chunks_.release());
    }
    static void add(ConsoleRecord& record, Kind kind, const char* data, std::size_t size) {
        if (!record.complete_)
            return;
        const std::size_t more = 1 + sizeof size + size;
        const std::size_t kept = record.chunks_.size();
        if (size > record.limit_ || more > record.limit_ - kept) {
            record.outgrown_ = true;
            give_up(record);
            return;
        }
        // Grown by doubling, but never past the limit; when the doubled room
        // cannot be had the record gives up rather than grow by each print,
        // which would copy it whole for every one.
        const std::size_t room = record.chunks_.room();
        if (more > room - kept) {
            const std::size_t half = record.limit_ / 2 > 32 ? record.limit_ / 2 - 32 : 0;
            const std::size_t doubled = room <= half ? room * 2 + 64 : record.limit_;
            const std::size_t needed = kept + more;
            if (!record.chunks_.reserve(doubled > needed ? doubled : needed)) {
                give_up(record);
                return;
            }
        }
        const char k = kind;
        record.chunks_.append(&k, 1);
        record.chunks_.append(reinterpret_cast<const char*>(&size), sizeof size);
        record.chunks_.append(data, size);
    }
    static void format(ConsoleRecord& record, Kind kind, const char* format, va_list args) {
        if (!record.complete_)
            return;
        char small[512];
        va_list again;
        va_copy(again, args);
        const int length = std::vsnprintf(small, sizeof small, format, args);
        if (length < 0) {
            va_end(again);
            give_up(record);
            return;
        }
        const std::size_t size = static_cast<std::size_t>(length);
        if (size < sizeof small) {
            va_end(again);
            add(record, kind, small, size);
            return;
        }
        MemArray<char> big;
        if (!big.reserve(size + 1)) {
            va_end(again);
            give_up(record);
            return;
        }
        std::vsnprintf(big.data(), size + 1, format, again);
        va_end(again);
        add(record, kind, big.data(), size);
    }
    static const MemArray<char>& chunks(const ConsoleRecord& record) { return record.chunks_; }
};

namespace {

void print(FILE* stream, bool interactive, const char* format, va_list args) {
    if (recording) {
        ConsoleRecordAccess::format(*recording, stream == stderr ? kErr : kOut, format, args);
        return;
    }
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
    const bool to_out = stream == stdout;
    if (to_out ? !out_present || out_failed() : !err_present)
        return;
    WriteSection section;
    const bool written = console_write(stream, interactive, format, args);
    if (interactive)
        std::fflush(stream);
    if (to_out && !written)
        out_lost = true;
}
} // namespace

void console_init() {
    out_interactive = stream_is_terminal(stdout);
    err_interactive = stream_is_terminal(stderr);
    shared_target = streams_share_target(stdout, stderr);
    out_shows_text = out_interactive && console_converts(stdout);
    out_present = stream_has_target(stdout);
    err_present = stream_has_target(stderr);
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
    if (recording) {
        ConsoleRecordAccess::add(*recording, kOutBytes, data, size);
        return;
    }
    if (sink || !out_present || out_failed())
        return;
    WriteSection section;
    if (!binary_stdout) {
        // Line ends must reach the reader unchanged.
        stream_set_binary(stdout);
        binary_stdout = true;
    }
    if (std::fwrite(data, 1, size, stdout) != size)
        out_lost = true;
    if (out_interactive)
        std::fflush(stdout);
}

void say_text(const char* data, std::size_t size) {
    if (recording) {
        ConsoleRecordAccess::add(*recording, kOutText, data, size);
        return;
    }
    if (!out_shows_text) {
        say_bytes(data, size);
        return;
    }
    say("%.*s", static_cast<int>(size), data);
}

bool console_shows_text() {
    return out_shows_text;
}

void console_write_out() {
    WriteSection section;
    std::fflush(stdout);
    std::fflush(stderr);
}

std::uint64_t console_write_mark() {
    return write_mark.load();
}

bool console_seize(std::uint64_t mark) {
    return (mark & 1) != 0 && (mark & kSeized) == 0 &&
           write_mark.compare_exchange_strong(mark, mark | kSeized);
}

bool console_output_lost() {
    return out_failed();
}

bool console_flush() {
    WriteSection section;
    if (out_present && !out_failed() && std::fflush(stdout) != 0)
        out_lost = true;
    return !out_failed();
}

void console_set_sink(ConsoleSink new_sink) {
    sink = new_sink;
}

void console_record_to(ConsoleRecord* record) {
    recording = record;
}

namespace {
void print_text(bool to_stderr, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (to_stderr)
        print(stderr, err_interactive, format, args);
    else
        print(stdout, out_interactive, format, args);
    va_end(args);
}
} // namespace

void console_replay(const ConsoleRecord& record) {
    const MemArray<char>& chunks = ConsoleRecordAccess::chunks(record);
    std::size_t at = 0;
    while (at < chunks.size()) {
        const char kind = chunks[at];
        std::size_t size = 0;
        std::memcpy(&size, chunks.data() + at + 1, sizeof size);
        const char* data = chunks.data() + at + 1 + sizeof size;
        at += 1 + sizeof size + size;
        if (kind == kOutBytes)
            say_bytes(data, size);
        else if (kind == kOutText)
            say_text(data, size);
        else
            // One print, as at first: a formatted text holds no zero byte.
            print_text(kind == kErr, "%.*s", static_cast<int>(size), data);
    }
}
