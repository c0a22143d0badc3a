// ASCII letter case, the same on every platform and in every locale.
#pragma once

// Folds A-Z to a-z; every other byte stays.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares like strcmp after folding ASCII letters: <0, 0 or >0.
inline int ascii_casecmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(ascii_lower(*a));
        const unsigned char y = static_cast<unsigned char>(ascii_lower(*b));
        if (x != y || x == 0)
            return x - y;
    }
}
