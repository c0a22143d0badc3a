// Walk cases only POSIX can set up here: special files.
#include "support/scratch.h"
#include "walk_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A FIFO is an entry like any other: listed, and not a directory.
TEST(WalkTree, SpecialFilesAreListedAsFiles) {
    Scratch tree;
    tree.mkdir("r");
    ASSERT_EQ(mkfifo(tree.path("r/pipe.h").c_str(), 0644), 0);
    bool ok = false;
    EXPECT_EQ(walk(tree.path("r"), &ok), (std::vector<std::string>{tree.path("r/pipe.h")}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen_directory, (std::vector<bool>{false}));
}

} // namespace
