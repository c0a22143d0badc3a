#include "base/console_target.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <pty.h>
#include <string>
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

// Both streams in one file: everything arrives in the order it was printed,
// though it is written in blocks.
TEST(Console, BothStreamsInOneFileKeepTheirOrder) {
    Scratch tree;
    // A warning, a rewrite, the warning again (the search restarts), for
    // three files: stdout and stderr alternate many times.
    const std::string text = "for_each x;\nfor_each(int v, c) y;\n";
    for (const char* name : {"a.h", "b.h", "c.h"})
        tree.write("t/" + std::string(name), text);
    write_file(tree.path("answer"), "y\n");
    const std::string command = std::string("'") + SRCMEND_BINARY + "' '" + tree.path("t") +
                                "' <'" + tree.path("answer") + "' >'" + tree.path("out") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    const std::string warning = "\nwarning: do not understand for_each syntax (ln 1. col 11)\n";
    const std::string notice = "\npatch: for_each fix (ln 2. col 2)";
    std::string expected = kBanner + question(tree.path("t"));
    for (const char* name : {"a.h", "b.h", "c.h"}) {
        expected += progress(tree.path("t/") + name, "34.00 ") + warning + notice + warning + "\n";
    }
    expected += "\n\nand that's it\n";
    EXPECT_EQ(read_file(tree.path("out")), expected);
}

} // namespace
