#include "console_test.h"

#include "base/console_target.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <pty.h>
#include <string>
#include <unistd.h>

TwoPipes::TwoPipes() {
    int first[2], second[2];
    if (pipe(first) != 0)
        return;
    first_read_ = first[0];
    a = fdopen(first[1], "w");
    also_a = fdopen(dup(first[1]), "w");
    if (pipe(second) != 0)
        return;
    second_read_ = second[0];
    b = fdopen(second[1], "w");
}

TwoPipes::~TwoPipes() {
    for (std::FILE* stream : {a, also_a, b}) {
        if (stream)
            std::fclose(stream);
    }
    for (std::intptr_t end : {first_read_, second_read_}) {
        if (end >= 0)
            close(static_cast<int>(end));
    }
}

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

    const std::string warning = expect::for_each_warning(1, 11);
    const std::string notice = expect::for_each_fix(2, 2);
    std::string expected = kBanner + question(tree.path("t"));
    for (const char* name : {"a.h", "b.h", "c.h"}) {
        expected += progress(tree.path("t/") + name, "34.00 ") + warning + notice + warning + "\n";
    }
    expected += expect::kClosing;
    EXPECT_EQ(read_file(tree.path("out")), expected);
}

} // namespace
