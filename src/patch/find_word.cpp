#include "patch/find_word.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Eight bytes with the one at the lowest address in the lowest bits, on any
// byte order; compilers turn this into a single load.
inline std::uint64_t load8(const char* p) {
    unsigned char b[8];
    std::memcpy(b, p, 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

// The high bit of every byte that is zero. Above a zero byte the borrow can
// also flag a byte that is not, which the caller's full comparison rejects;
// the lowest flag is always right.
inline std::uint64_t zero_bytes(std::uint64_t v) {
    return (v - kOnes) & ~v & kHighs;
}

// Index of the lowest flagged byte of a zero_bytes result that is not 0.
inline std::size_t lowest_flag(std::uint64_t flags) {
    return static_cast<std::size_t>((((flags & (0 - flags)) >> 7) * 0x0001020304050607ull) >> 56);
}

} // namespace

const char* find_word(const char* from, const char* end, const Word& word) {
    const std::size_t length = word.length;
    if (end - from < static_cast<std::ptrdiff_t>(length))
        return nullptr;
    const std::uint64_t a = kOnes * static_cast<unsigned char>(word.text[word.probe_a]);
    const std::uint64_t b = kOnes * static_cast<unsigned char>(word.text[word.probe_b]);
    const char* p = from;
    // Sixteen candidate starts per step, each read in full within the range.
    const std::size_t blocks = (static_cast<std::size_t>(end - from) - length + 1) / 16;
    for (const char* const blocks_end = p + blocks * 16; p < blocks_end; p += 16) {
        const std::uint64_t low =
            zero_bytes((load8(p + word.probe_a) ^ a) | (load8(p + word.probe_b) ^ b));
        const std::uint64_t high =
            zero_bytes((load8(p + 8 + word.probe_a) ^ a) | (load8(p + 8 + word.probe_b) ^ b));
        if ((low | high) == 0)
            continue;
        for (std::uint64_t flags = low; flags; flags &= flags - 1) {
            const char* candidate = p + lowest_flag(flags);
            if (std::memcmp(candidate, word.text, length) == 0)
                return candidate;
        }
        for (std::uint64_t flags = high; flags; flags &= flags - 1) {
            const char* candidate = p + 8 + lowest_flag(flags);
            if (std::memcmp(candidate, word.text, length) == 0)
                return candidate;
        }
    }
    for (const char* const last = end - length; p <= last; ++p) {
        if (*p == word.text[0] && std::memcmp(p, word.text, length) == 0)
            return p;
    }
    return nullptr;
}
