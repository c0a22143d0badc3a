#include "fs/temp_name.h"

#include <cstring>

void unique_letters(std::uint64_t seed, unsigned attempt, const char* alphabet,
                    char out[kTempUniqueLength]) {
    const std::uint64_t letters = std::strlen(alphabet);
    // A 64-bit mix of the seed and the attempt: neighbouring attempts and
    // seeds give unrelated names.
    std::uint64_t x = seed ^ (static_cast<std::uint64_t>(attempt) * 0x9e3779b97f4a7c15ULL);
    for (std::size_t i = 0; i < kTempUniqueLength; ++i) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 29;
        out[i] = alphabet[x % letters];
    }
}
