#include "base/wide_path.h"

#include "base/alloc.h"
#include "base/utf8.h"

#include <cstring>
#include <cwchar>
#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");
static_assert(MAX_PATH == 260, "the room in place holds a plain path");

namespace {

// Below this the plain form opens everything, CreateDirectoryW's 248 included.
constexpr std::size_t kPlainLimit = MAX_PATH - 12;

const wchar_t kVerbatim[] = L"\\\\?\\";
const wchar_t kVerbatimUnc[] = L"\\\\?\\UNC\\";

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

} // namespace

WideText::~WideText() {
    reset();
}

void WideText::reset() {
    if (text_ != in_place_)
        mem_free(text_);
    text_ = nullptr;
    length_ = 0;
    room_ = 0;
}

void WideText::adopt(wchar_t* text, std::size_t length, std::size_t room) {
    reset();
    text_ = text;
    length_ = length;
    room_ = room;
}

void WideText::append(const wchar_t* suffix) {
    const std::size_t n = std::wcslen(suffix);
    std::memcpy(text_ + length_, suffix, (n + 1) * sizeof(wchar_t));
    length_ += n;
}

namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

wchar_t lower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

bool is_word(const wchar_t* name, const char* word) {
    for (; *word; ++name, ++word) {
        if (lower(*name) != static_cast<wchar_t>(*word))
            return false;
    }
    return true;
}

// A name the plain form takes for a device (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, the last two with a superscript digit too, CONIN$, CONOUT$): its
// base name, before the first dot and without trailing spaces, in either
// case. Broader than some systems are: the exact form opens a file of any
// name.
bool is_device_name(const wchar_t* name, std::size_t n) {
    std::size_t base = 0;
    while (base < n && name[base] != L'.')
        ++base;
    while (base > 0 && name[base - 1] == L' ')
        --base;
    if (base == 3)
        return is_word(name, "con") || is_word(name, "prn") || is_word(name, "aux") ||
               is_word(name, "nul");
    if (base == 4 && (is_word(name, "com") || is_word(name, "lpt"))) {
        const wchar_t digit = name[3];
        return (digit >= L'0' && digit <= L'9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
    }
    return (base == 6 && is_word(name, "conin$")) || (base == 7 && is_word(name, "conout$"));
}

bool has_drive(const wchar_t* path) {
    return ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z')) &&
           path[1] == L':';
}

// Where the first name starts that the plain form would change: one ending
// in '.' or ' ' (the system drops those), other than "." and "..", or one
// it takes for a device. The whole length when there is none. A drive is no
// name: in "Z:a." the name is "a.", below that drive's current folder.
std::size_t first_altered_name(const wchar_t* path, std::size_t length) {
    std::size_t start = has_drive(path) ? 2 : 0;
    for (std::size_t i = start; i <= length; ++i) {
        if (i < length && !is_separator(path[i]))
            continue;
        const std::size_t n = i - start;
        const bool dots = (n == 1 && path[start] == L'.') ||
                          (n == 2 && path[start] == L'.' && path[start + 1] == L'.');
        if (n > 0 && !dots &&
            (path[i - 1] == L'.' || path[i - 1] == L' ' || is_device_name(path + start, n)))
            return start;
        start = i + 1;
    }
    return length;
}

} // namespace

WideResult WideText::set_path(const char* path, std::size_t spare) {
    reset();
    const std::size_t units = utf16_length(path);
    if (units == kNotText)
        return WideResult::not_text;
    const std::size_t exact_room = units + spare + 1;
    wchar_t* exact = exact_room <= kInPlace
                         ? in_place_
                         : static_cast<wchar_t*>(mem_alloc(exact_room * sizeof(wchar_t)));
    if (!exact)
        return WideResult::no_memory;
    utf8_to_utf16(path, reinterpret_cast<char16_t*>(exact));
    text_ = exact;
    length_ = units;
    room_ = exact_room;
    // Already verbatim: the system takes it as it is. A "\\.\" path is
    // cleaned up as a plain one is, so it gets the same treatment.
    if (starts_with(exact, kVerbatim))
        return WideResult::ok;
    const std::size_t altered = first_altered_name(exact, units);
    if (units + spare < kPlainLimit && altered == units)
        return WideResult::ok;

    // The verbatim form is taken as it is: the part the system may clean up
    // (the root as typed, with '/', "." or "..") is made absolute by it, and
    // the names from there on are appended exactly.
    const std::size_t head = altered;
    wchar_t saved = exact[head];
    exact[head] = L'\0';
    // A drive alone ("Z:" of "Z:a.") is that drive's current folder.
    const wchar_t* typed = head == 0 ? L"." : exact;
    DWORD needed = GetFullPathNameW(typed, 0, nullptr, nullptr);
    exact[head] = saved;
    if (needed == 0)
        return WideResult::ok; // the plain form fails as it would have
    const std::size_t prefix = sizeof kVerbatimUnc / sizeof(wchar_t) - 1;
    const std::size_t room = prefix + needed + 1 + (units - head) + spare;
    wchar_t* full = static_cast<wchar_t*>(mem_alloc(room * sizeof(wchar_t)));
    if (!full)
        return WideResult::no_memory;
    exact[head] = L'\0';
    DWORD got = GetFullPathNameW(typed, needed, full + prefix, nullptr);
    exact[head] = saved;
    if (got == 0 || got >= needed) {
        mem_free(full);
        return WideResult::ok;
    }
    wchar_t* body = full + prefix;
    std::size_t length = got;
    // The rest, name by name: "." stays, ".." goes up, as the system would.
    for (std::size_t i = head; i < units;) {
        std::size_t end = i;
        while (end < units && !is_separator(exact[end]))
            ++end;
        const std::size_t n = end - i;
        if (n == 2 && exact[i] == L'.' && exact[i + 1] == L'.') {
            while (length > 0 && body[length - 1] == L'\\')
                --length;
            while (length > 0 && body[length - 1] != L'\\')
                --length;
        } else if (n > 0 && !(n == 1 && exact[i] == L'.')) {
            if (length > 0 && body[length - 1] != L'\\')
                body[length++] = L'\\';
            std::memcpy(body + length, exact + i, n * sizeof(wchar_t));
            length += n;
        }
        i = end + 1;
    }
    if (units > 0 && is_separator(exact[units - 1]) && length > 0 && body[length - 1] != L'\\')
        body[length++] = L'\\';
    body[length] = L'\0';
    const wchar_t* lead = kVerbatim;
    if (starts_with(body, kVerbatim) || starts_with(body, L"\\\\.\\")) {
        body += 4; // \\.\Z:\... becomes \\?\Z:\...
        length -= 4;
    } else if (body[0] == L'\\' && body[1] == L'\\') {
        lead = kVerbatimUnc; // \\server\share\... becomes \\?\UNC\server\share\...
        body += 2;
        length -= 2;
    }
    const std::size_t lead_length = std::wcslen(lead);
    wchar_t* start = body - lead_length;
    std::memcpy(start, lead, lead_length * sizeof(wchar_t));
    length += lead_length;
    std::memmove(full, start, (length + 1) * sizeof(wchar_t));
    adopt(full, length, room);
    return WideResult::ok;
}

bool narrow_name(const wchar_t* name, std::size_t length, char* out, std::size_t room) {
    const char16_t* units = reinterpret_cast<const char16_t*>(name);
    if (utf8_length(units, length) >= room)
        return false;
    utf16_to_utf8(units, length, out);
    return true;
}
