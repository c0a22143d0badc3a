#include "base/utf8.h"

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

bool is_high_surrogate(char32_t code) {
    return code >= 0xd800 && code <= 0xdbff;
}

bool is_low_surrogate(char32_t code) {
    return code >= 0xdc00 && code <= 0xdfff;
}

// A pair written as two three-byte sequences is not the form this program
// produces (a pair becomes four bytes), so two texts could mean one name.
bool starts_low_surrogate(const char* at, const char* end) {
    return end - at >= 3 && static_cast<unsigned char>(at[0]) == 0xed &&
           static_cast<unsigned char>(at[1]) >= 0xb0 && is_continuation(at[1]) &&
           is_continuation(at[2]);
}

} // namespace

bool decode_utf8(const char*& at, const char* end, char32_t* code) {
    if (at >= end)
        return false;
    const unsigned char lead = static_cast<unsigned char>(*at);
    std::size_t size;
    char32_t value;
    char32_t least;
    if (lead < 0x80) {
        *code = lead;
        ++at;
        return true;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        size = 2, value = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        size = 3, value = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        size = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (static_cast<std::size_t>(end - at) < size)
        return false;
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char byte = static_cast<unsigned char>(at[i]);
        if (!is_continuation(byte))
            return false;
        value = (value << 6) | (byte & 0x3f);
    }
    if (value < least || value > 0x10ffff)
        return false;
    if (is_high_surrogate(value) && starts_low_surrogate(at + size, end))
        return false;
    *code = value;
    at += size;
    return true;
}

std::size_t utf16_length(const char* text) {
    const char* at = text;
    const char* end = text;
    while (*end)
        ++end;
    std::size_t units = 0;
    while (at < end) {
        char32_t code;
        if (!decode_utf8(at, end, &code))
            return kNotText;
        units += code >= 0x10000 ? 2 : 1;
    }
    return units;
}

void utf8_to_utf16(const char* text, char16_t* out) {
    const char* at = text;
    const char* end = text;
    while (*end)
        ++end;
    char32_t code;
    while (decode_utf8(at, end, &code)) {
        if (code >= 0x10000) {
            code -= 0x10000;
            *out++ = static_cast<char16_t>(0xd800 + (code >> 10));
            *out++ = static_cast<char16_t>(0xdc00 + (code & 0x3ff));
        } else {
            *out++ = static_cast<char16_t>(code);
        }
    }
    *out = 0;
}

namespace {

// The code point at text[i] and how many units it takes.
char32_t code_at(const char16_t* text, std::size_t length, std::size_t i, std::size_t* units) {
    const char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < length && is_low_surrogate(text[i + 1])) {
        *units = 2;
        return 0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00);
    }
    *units = 1;
    return unit; // a lone surrogate stays itself
}

} // namespace

std::size_t utf8_length(const char16_t* text, std::size_t length) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t units;
        const char32_t code = code_at(text, length, i, &units);
        i += units;
        bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    return bytes;
}

void utf16_to_utf8(const char16_t* text, std::size_t length, char* out) {
    for (std::size_t i = 0; i < length;) {
        std::size_t units;
        const char32_t code = code_at(text, length, i, &units);
        i += units;
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xc0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xe0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        } else {
            *out++ = static_cast<char>(0xf0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *out++ = static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    *out = '\0';
}
