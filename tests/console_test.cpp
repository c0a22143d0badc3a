// What the console module learns about a stream: whether it is a terminal,
// and whether two streams end in the same file.
#include "console_test.h"

#include "base/console_target.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(ConsoleTarget, FilesAreNoTerminalAndShareOnlyWhenTheSame) {
    Scratch dir;
    std::FILE* a = std::fopen(dir.path("a").c_str(), "wb");
    std::FILE* again = std::fopen(dir.path("a").c_str(), "ab");
    std::FILE* b = std::fopen(dir.path("b").c_str(), "wb");
    ASSERT_TRUE(a && again && b);
    EXPECT_FALSE(stream_is_terminal(a));
    EXPECT_TRUE(streams_share_target(a, a));
    EXPECT_TRUE(streams_share_target(a, again)); // opened twice, one file
    EXPECT_FALSE(streams_share_target(a, b));
    std::fclose(a);
    std::fclose(again);
    std::fclose(b);
}

// Two handles to one pipe share it; two pipes do not. A pipe is no
// terminal.
TEST(ConsoleTarget, OnePipeIsSharedTwoAreNot) {
    TwoPipes pipes;
    ASSERT_TRUE(pipes.a && pipes.also_a && pipes.b);
    EXPECT_FALSE(stream_is_terminal(pipes.a));
    EXPECT_TRUE(streams_share_target(pipes.a, pipes.also_a));
    EXPECT_FALSE(streams_share_target(pipes.a, pipes.b));
}

} // namespace
