#include "driver/full_path.h"

#include "base/alloc.h"
#include "base/ascii.h"
#include "base/utf8.h"

#include <cstring>
#include <windows.h>

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

char* joined(const char* head, const char* tail) {
    const std::size_t a = std::strlen(head), b = std::strlen(tail);
    char* text = static_cast<char*>(mem_alloc(a + b + 1));
    if (!text)
        return nullptr;
    std::memcpy(text, head, a);
    std::memcpy(text + a, tail, b + 1);
    return text;
}

} // namespace

char* full_path(const char* path) {
    // "\\?\C:\x" and "\\?\UNC\server\share\x" name their paths exactly, as
    // they stand: full already.
    if (is_separator(path[0]) && is_separator(path[1]) && path[2] == '?' && is_separator(path[3])) {
        const char* rest = path + 4;
        if (ascii_lower(rest[0]) == 'u' && ascii_lower(rest[1]) == 'n' &&
            ascii_lower(rest[2]) == 'c' && is_separator(rest[3]))
            return joined("\\\\", rest + 4);
        return mem_strdup(rest);
    }
    const std::size_t units = utf16_length(path);
    if (units == kNotText)
        return nullptr;
    wchar_t* wide = static_cast<wchar_t*>(mem_alloc((units + 1) * sizeof(wchar_t)));
    if (!wide)
        return nullptr;
    utf8_to_utf16(path, reinterpret_cast<char16_t*>(wide));
    char* result = nullptr;
    const DWORD needed = GetFullPathNameW(wide, 0, nullptr, nullptr);
    wchar_t* full = needed ? static_cast<wchar_t*>(mem_alloc(needed * sizeof(wchar_t))) : nullptr;
    if (full) {
        const DWORD got = GetFullPathNameW(wide, needed, full, nullptr);
        if (got > 0 && got < needed) {
            const char16_t* text = reinterpret_cast<const char16_t*>(full);
            const std::size_t bytes = utf8_length(text, got);
            result = static_cast<char*>(mem_alloc(bytes + 1));
            if (result)
                utf16_to_utf8(text, got, result);
        }
        mem_free(full);
    }
    mem_free(wide);
    return result;
}
