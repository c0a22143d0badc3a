// Plain substring search for the repairs' fixed words, several bytes per step.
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

// The first occurrence of the word that lies wholly in [from, end), or null.
const char* find_word(const char* from, const char* end, const Word& word);
inline char* find_word(char* from, char* end, const Word& word) {
    return const_cast<char*>(find_word(static_cast<const char*>(from), end, word));
}
