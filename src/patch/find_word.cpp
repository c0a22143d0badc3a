#include "patch/find_word.h"

#include <cstdint>
#include <cstring>

// Probe pairs picked by how seldom they meet at their distance in C++ code.
const Word kTemplateWord = {"template", 8, 3, 5}; // 'p' and 'a'
const Word kRelOpsWord = {"rel_ops::", 9, 3, 7};  // '_' and ':'
const Word kForEachWord = {"for_each", 8, 0, 7};  // 'f' and 'h'

namespace {

// Sixteen bytes compared at once; every compiler this builds with (g++,
// clang++, mingw-w64) maps this onto the target's vector registers.
using Bytes = unsigned char __attribute__((vector_size(16)));

inline Bytes load16(const char* p) {
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Bytes splat(char c) {
    Bytes v = {};
    return v + static_cast<unsigned char>(c);
}

// The result of comparisons as two 64-bit halves, 0x80 set in each byte
// that matched; the byte at the lowest address is in the lowest bits of the
// first half on a little-endian machine, the only kind this runs on.
struct Matches {
    std::uint64_t low;
    std::uint64_t high;
};

inline Matches halves(Bytes v) {
    std::uint64_t h[2];
    std::memcpy(h, &v, sizeof h);
    return Matches{h[0] & 0x8080808080808080ull, h[1] & 0x8080808080808080ull};
}

// Index of the lowest flagged byte of a non-zero half.
inline std::size_t lowest_flag(std::uint64_t flags) {
    return static_cast<std::size_t>((((flags & (0 - flags)) >> 7) * 0x0001020304050607ull) >> 56);
}

// The first flagged start in [p, p + 8) where the whole word is.
inline const char* check(const char* p, std::uint64_t flags, const Word& word) {
    for (; flags; flags &= flags - 1) {
        const char* candidate = p + lowest_flag(flags);
        if (std::memcmp(candidate, word.text, word.length) == 0)
            return candidate;
    }
    return nullptr;
}

inline Bytes probe(const char* p, const Word& word, Bytes a, Bytes b) {
    return (load16(p + word.probe_a) == a) & (load16(p + word.probe_b) == b);
}

const char* find_slowly(const char* p, const char* end, const Word& word) {
    if (end - p < static_cast<std::ptrdiff_t>(word.length))
        return nullptr;
    for (const char* const last = end - word.length; p <= last; ++p) {
        if (*p == word.text[0] && std::memcmp(p, word.text, word.length) == 0)
            return p;
    }
    return nullptr;
}

// Blocks of sixteen starts whose probes all lie within [from, end) for words
// of up to `length` bytes.
std::size_t block_count(const char* from, const char* end, std::size_t length) {
    const std::size_t size = static_cast<std::size_t>(end - from);
    return size < length + 15 ? 0 : (size - length - 15) / 16 + 1;
}

} // namespace

const char* find_word(const char* from, const char* end, const Word& word) {
    const Bytes a = splat(word.text[word.probe_a]);
    const Bytes b = splat(word.text[word.probe_b]);
    const char* p = from;
    for (const char* const stop = p + 16 * block_count(from, end, word.length); p < stop; p += 16) {
        const Matches m = halves(probe(p, word, a, b));
        if ((m.low | m.high) == 0)
            continue;
        if (const char* found = check(p, m.low, word))
            return found;
        if (const char* found = check(p + 8, m.high, word))
            return found;
    }
    return find_slowly(p, end, word);
}

bool mentions_any_word(const char* from, const char* end) {
    const Word& t = kTemplateWord;
    const Word& r = kRelOpsWord;
    const Word& f = kForEachWord;
    const Bytes ta = splat(t.text[t.probe_a]), tb = splat(t.text[t.probe_b]);
    const Bytes ra = splat(r.text[r.probe_a]), rb = splat(r.text[r.probe_b]);
    const Bytes fa = splat(f.text[f.probe_a]), fb = splat(f.text[f.probe_b]);
    const char* p = from;
    for (const char* const stop = p + 16 * block_count(from, end, r.length); p < stop; p += 16) {
        const Bytes mt = probe(p, t, ta, tb);
        const Bytes mr = probe(p, r, ra, rb);
        const Bytes mf = probe(p, f, fa, fb);
        const Matches any = halves(mt | mr | mf);
        if ((any.low | any.high) == 0)
            continue;
        const Matches ht = halves(mt), hr = halves(mr), hf = halves(mf);
        if (check(p, ht.low, t) || check(p + 8, ht.high, t) || check(p, hr.low, r) ||
            check(p + 8, hr.high, r) || check(p, hf.low, f) || check(p + 8, hf.high, f))
            return true;
    }
    return find_slowly(p, end, t) || find_slowly(p, end, r) || find_slowly(p, end, f);
}
