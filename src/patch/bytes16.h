// Sixteen bytes compared at once. Every compiler this builds with (g++,
// clang++, mingw-w64) maps the vector type onto the target's registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using Bytes16 = unsigned char __attribute__((vector_size(16)));

inline Bytes16 load16(const char* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Bytes16 splat16(char c) {
    Bytes16 v = {};
    return v + static_cast<unsigned char>(c);
}

// A comparison result as two 64-bit halves with 0x80 set in each byte that
// matched; the byte at the lowest address is in the lowest bits of `low`, on
// the little-endian machines this runs on.
struct Flags16 {
    std::uint64_t low;
    std::uint64_t high;
    bool any() const { return (low | high) != 0; }
};

inline Flags16 flags16(Bytes16 matches) {
    std::uint64_t h[2];
    std::memcpy(h, &matches, sizeof h);
    return Flags16{h[0] & 0x8080808080808080ull, h[1] & 0x8080808080808080ull};
}

// Index of the lowest flagged byte of a non-zero half.
inline std::size_t lowest_flag(std::uint64_t flags) {
    return static_cast<std::size_t>((((flags & (0 - flags)) >> 7) * 0x0001020304050607ull) >> 56);
}

// Index of the first flagged byte of flags that are not all clear.
inline std::size_t first_flag(const Flags16& f) {
    return f.low ? lowest_flag(f.low) : 8 + lowest_flag(f.high);
}
