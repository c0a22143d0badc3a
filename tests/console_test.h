// What the console suite needs from the platform: pipes as the streams a
// program is given.
#pragma once

#include <cstdint>
#include <cstdio>

// Two pipes: `a` and `also_a` are two handles to the writing end of the
// first (as a shell gives for 2>&1), `b` the writing end of the second. A
// stream is null where the platform refused it. Nobody reads them; the
// streams and the reading ends are closed at the end.
class TwoPipes {
  public:
    TwoPipes();
    ~TwoPipes();
    TwoPipes(const TwoPipes&) = delete;
    TwoPipes& operator=(const TwoPipes&) = delete;

    std::FILE* a = nullptr;
    std::FILE* also_a = nullptr;
    std::FILE* b = nullptr;

  private:
    std::intptr_t first_read_ = -1; // descriptor or handle
    std::intptr_t second_read_ = -1;
};
