#include "patch/find_word.h"

#include "patch/bytes16.h"

#include <cstdint>
#include <cstring>

// Probe pairs picked by how seldom they meet at their distance in C++ code.
const Word kTemplateWord = {"template", 8, 3, 5}; // 'p' and 'a'
const Word kRelOpsWord = {"rel_ops::", 9, 3, 7};  // '_' and ':'
const Word kForEachWord = {"for_each", 8, 0, 7};  // 'f' and 'h'

namespace {

// The first flagged start in [p, p + 8) where the whole word is.
inline const char* check(const char* p, std::uint64_t flags, const Word& word) {
    for (; flags; flags &= flags - 1) {
        const char* candidate = p + lowest_flag(flags);
        if (std::memcmp(candidate, word.text, word.length) == 0)
            return candidate;
    }
    return nullptr;
}

inline Bytes16 probe(const char* p, const Word& word, Bytes16 a, Bytes16 b) {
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
    const Bytes16 a = splat16(word.text[word.probe_a]);
    const Bytes16 b = splat16(word.text[word.probe_b]);
    const char* p = from;
    for (const char* const stop = p + 16 * block_count(from, end, word.length); p < stop; p += 16) {
        const Flags16 m = flags16(probe(p, word, a, b));
        if (!m.any())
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
    const Bytes16 ta = splat16(t.text[t.probe_a]), tb = splat16(t.text[t.probe_b]);
    const Bytes16 ra = splat16(r.text[r.probe_a]), rb = splat16(r.text[r.probe_b]);
    const Bytes16 fa = splat16(f.text[f.probe_a]), fb = splat16(f.text[f.probe_b]);
    const char* p = from;
    for (const char* const stop = p + 16 * block_count(from, end, r.length); p < stop; p += 16) {
        const Bytes16 mt = probe(p, t, ta, tb);
        const Bytes16 mr = probe(p, r, ra, rb);
        const Bytes16 mf = probe(p, f, fa, fb);
        const Flags16 any = flags16(mt | mr | mf);
        if (!any.any())
            continue;
        const Flags16 ht = flags16(mt), hr = flags16(mr), hf = flags16(mf);
        if (check(p, ht.low, t) || check(p + 8, ht.high, t) || check(p, hr.low, r) ||
            check(p + 8, hr.high, r) || check(p, hf.low, f) || check(p + 8, hf.high, f))
            return true;
    }
    return find_slowly(p, end, t) || find_slowly(p, end, r) || find_slowly(p, end, f);
}
