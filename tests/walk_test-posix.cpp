// Walk cases only POSIX can set up here: symbolic links.
#include "support/scratch.h"
#include "walk_test.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(WalkTree, LinksReachTheCallbackButAreNeverEntered) {
    Scratch tree;
    Scratch outside;
    outside.write("far.h", "");
    tree.write("r/sub/in.h", "");
    ASSERT_EQ(symlink("..", tree.path("r/sub/up").c_str()), 0); // a cycle
    ASSERT_EQ(symlink(outside.root().c_str(), tree.path("r/out").c_str()), 0);
    ASSERT_EQ(symlink("sub/in.h", tree.path("r/link.h").c_str()), 0);
    std::string r = tree.path("r");
    bool ok = false;
    std::vector<std::string> order = walk(r, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(order, (std::vector<std::string>{r + "/link.h", r + "/out", r + "/sub",
                                               r + "/sub/in.h", r + "/sub/up"}))
        << describe_tree(r);
    // A link to a directory is reported as a directory, so it is never patched.
    EXPECT_EQ(seen_directory, (std::vector<bool>{false, true, true, false, true}));
}

} // namespace
