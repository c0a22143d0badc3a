// Exact conversion between the program's narrow text, UTF-8, and UTF-16, the
// form of names on Windows. Windows lets a name hold a lone surrogate, which
// UTF-8 cannot spell; such a unit travels as its own three-byte sequence (the
// generalised UTF-8 known as WTF-8), so that every name converts both ways
// without loss. Anything else that is not well formed is refused, never
// replaced by something that looks like it.
#pragma once

#include <cstddef>

// Reads one code point (or lone surrogate) from [at, end) and moves `at`
// past it; false, with `at` unmoved, when the bytes there are not well formed.
bool decode_utf8(const char*& at, const char* end, char32_t* code);

// UTF-16 units of the NUL-terminated `text`, or kNotText when it is not well
// formed.
constexpr std::size_t kNotText = static_cast<std::size_t>(-1);
std::size_t utf16_length(const char* text);
// Writes the units of a well-formed `text` and a terminating 0 to `out`, which
// has room for utf16_length(text) + 1 units.
void utf8_to_utf16(const char* text, char16_t* out);

// Bytes `length` units of UTF-16 take as UTF-8 (no terminator counted).
std::size_t utf8_length(const char16_t* text, std::size_t length);
// Writes the bytes and a terminating NUL; `out` has room for
// utf8_length(text, length) + 1 bytes.
void utf16_to_utf8(const char16_t* text, std::size_t length, char* out);
