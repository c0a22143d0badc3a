#include "base/console_target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <pty.h>
#include <unistd.h>

namespace {

TEST(ConsoleTarget, PseudoTerminalIsATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* terminal = fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(stream_is_terminal(terminal));
    std::fclose(terminal);
    close(master);
}

TEST(ConsoleTarget, OnePipeIsSharedTwoAreNot) {
    int first[2], second[2];
    ASSERT_EQ(pipe(first), 0);
    ASSERT_EQ(pipe(second), 0);
    std::FILE* a = fdopen(first[1], "w");
    std::FILE* also_a = fdopen(dup(first[1]), "w");
    std::FILE* b = fdopen(second[1], "w");
    ASSERT_TRUE(a && also_a && b);
    EXPECT_FALSE(stream_is_terminal(a));
    EXPECT_TRUE(streams_share_target(a, also_a));
    EXPECT_FALSE(streams_share_target(a, b));
    std::fclose(a);
    std::fclose(also_a);
    std::fclose(b);
    close(first[0]);
    close(second[0]);
}

} // namespace
