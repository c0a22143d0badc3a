// Messages are formatted in UTF-8, the program's one narrow form, and leave
// in the form the other side reads. A console gets UTF-16, so every name
// shows as Explorer shows it. A file or pipe gets the ANSI code page, byte
// for byte what the ANSI functions would have given for the names it can
// spell; a character it cannot spell becomes '?', never a lookalike, so a
// log can never show one name as another.
#include "base/console_write.h"

#include "base/alloc.h"
#include "base/utf8.h"

#include <cstring>
#include <io.h>
#include <windows.h>

namespace {

// Holds any message: a path of 32767 UTF-16 units takes at most 98301 bytes.
// Static, so that "not enough memory" can still be said.
constexpr std::size_t kRoom = std::size_t{1} << 17;
char message[kRoom];
wchar_t wide[4096];

// Owns a longer message's buffer.
class Longer {
  public:
    ~Longer() { mem_free(text_); }
    char* text_ = nullptr;
};

// The ANSI bytes of one code point, or "?" when the code page has no
// character that converts back to exactly this one.
std::size_t ansi_of(char32_t code, char* out) {
    wchar_t units[2];
    int count = 1;
    if (code >= 0xd800 && code <= 0xdfff) {
        out[0] = '?'; // a lone surrogate is no character at all
        return 1;
    }
    if (code >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
        count = 2;
    } else {
        units[0] = static_cast<wchar_t>(code);
    }
    char bytes[8];
    BOOL defaulted = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                     sizeof bytes, nullptr, &defaulted);
    wchar_t back[2];
    if (length > 0 && !defaulted &&
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, length, back, 2) == count &&
        std::memcmp(back, units, count * sizeof(wchar_t)) == 0) {
        std::memcpy(out, bytes, static_cast<std::size_t>(length));
        return static_cast<std::size_t>(length);
    }
    out[0] = '?';
    return 1;
}

// In place: no code point takes more bytes in the ANSI code page than in
// UTF-8.
std::size_t to_ansi(char* text, std::size_t length) {
    const char* at = text;
    const char* end = text + length;
    char* out = text;
    while (at < end) {
        if (static_cast<unsigned char>(*at) < 0x80) {
            *out++ = *at++;
            continue;
        }
        char32_t code;
        if (!decode_utf8(at, end, &code)) {
            ++at;
            *out++ = '?';
            continue;
        }
        char bytes[8];
        std::size_t n = ansi_of(code, bytes);
        std::memcpy(out, bytes, n);
        out += n;
    }
    return static_cast<std::size_t>(out - text);
}

bool write_console(HANDLE console, const char* text, std::size_t length) {
    const char* at = text;
    const char* end = text + length;
    std::size_t used = 0;
    bool all = true;
    auto flush = [&] {
        const wchar_t* from = wide;
        while (used > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(console, from, static_cast<DWORD>(used), &written, nullptr) ||
                written == 0) {
                all = false;
                break;
            }
            from += written;
            used -= written;
        }
        used = 0;
    };
    while (at < end) {
        if (used + 2 > sizeof wide / sizeof wide[0])
            flush();
        char32_t code;
        if (!decode_utf8(at, end, &code)) {
            ++at;
            code = 0xfffd; // only our own texts come here: never happens
        }
        if (code >= 0x10000) {
            wide[used++] = static_cast<wchar_t>(0xd800 + ((code - 0x10000) >> 10));
            wide[used++] = static_cast<wchar_t>(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            wide[used++] = static_cast<wchar_t>(code);
        }
    }
    flush();
    return all;
}

} // namespace

bool console_write(std::FILE* stream, bool terminal, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    int formatted = std::vsnprintf(message, kRoom, format, args);
    char* text = message;
    Longer longer;
    if (formatted < 0) {
        va_end(again);
        return true; // nothing was to be written
    }
    std::size_t length = static_cast<std::size_t>(formatted);
    if (length >= kRoom) {
        longer.text_ = static_cast<char*>(mem_alloc(length + 1));
        if (longer.text_) {
            std::vsnprintf(longer.text_, length + 1, format, again);
            text = longer.text_;
        } else {
            length = kRoom - 1; // what fits is better than nothing
        }
    }
    va_end(again);

    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (terminal && console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        // Whatever the stream still holds goes first.
        const bool flushed = std::fflush(stream) == 0;
        return write_console(console, text, length) && flushed;
    }
    // Where the ANSI code page is UTF-8 itself, the text is already in it.
    if (GetACP() != CP_UTF8)
        length = to_ansi(text, length);
    return std::fwrite(text, 1, length, stream) == length;
}

bool console_converts(std::FILE* stream) {
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode);
}
