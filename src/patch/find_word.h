// Plain substring search for the repairs' fixed words, sixteen candidate
// positions per step.
#pragma once

#include <cstddef>

// A word and two of its bytes, by index, that rarely appear at that distance
// in source code: only where both match is the whole word compared.
struct Word {
    const char* text;
    std::size_t length;
    std::size_t probe_a;
    std::size_t probe_b;
};

// The words of the three repairs.
extern const Word kTemplateWord;
extern const Word kRelOpsWord;
extern const Word kForEachWord;

// The first occurrence of the word that lies wholly in [from, end), or null.
const char* find_word(const char* from, const char* end, const Word& word);
inline char* find_word(char* from, char* end, const Word& word) {
    return const_cast<char*>(find_word(static_cast<const char*>(from), end, word));
}

// Whether any of the three words occurs in [from, end): one pass instead of
// three, for the many files that hold none of them.
bool mentions_any_word(const char* from, const char* end);
