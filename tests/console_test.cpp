// Console output when both streams go to one file: everything arrives, in
// the order it was printed, though it is written in blocks.
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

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
