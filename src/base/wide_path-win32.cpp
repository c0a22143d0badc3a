#include "base/wide_path.h"

#include "base/alloc.h"
#include "base/utf8.h"

#include <cstring>
#include <cwchar>
#include <windows.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");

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

WideResult WideText::set_path(const char* path, std::size_t spare) {
    reset();
    const std::size_t units = utf16_length(path);
    if (units == kNotText)
        return WideResult::not_text;
    wchar_t* exact = static_cast<wchar_t*>(mem_alloc((units + spare + 1) * sizeof(wchar_t)));
    if (!exact)
        return WideResult::no_memory;
    utf8_to_utf16(path, reinterpret_cast<char16_t*>(exact));
    adopt(exact, units, units + spare + 1);
    // Already verbatim or a device name: the system takes it as it is.
    if (units + spare < kPlainLimit || starts_with(exact, L"\\\\?\\") ||
        starts_with(exact, L"\\\\.\\"))
        return WideResult::ok;

    // Verbatim paths are not cleaned up by the system: make it absolute,
    // with '\' only and no "." or "..", first.
    DWORD needed = GetFullPathNameW(exact, 0, nullptr, nullptr);
    if (needed == 0)
        return WideResult::ok; // the plain form fails as it would have
    const std::size_t prefix = sizeof kVerbatimUnc / sizeof(wchar_t) - 1;
    const std::size_t room = prefix + needed + spare;
    wchar_t* full = static_cast<wchar_t*>(mem_alloc(room * sizeof(wchar_t)));
    if (!full)
        return WideResult::no_memory;
    DWORD got = GetFullPathNameW(exact, needed, full + prefix, nullptr);
    if (got == 0 || got >= needed) {
        mem_free(full);
        return WideResult::ok;
    }
    wchar_t* body = full + prefix;
    std::size_t length = got;
    const wchar_t* lead = kVerbatim;
    if (body[0] == L'\\' && body[1] == L'\\') {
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
