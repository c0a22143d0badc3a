// Walk cases only POSIX can set up here: special files.
#include "support/scratch.h"
#include "walk_test.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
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

std::uint32_t last_access = 0;
void keep_access(DirEntry& entry) {
    last_access = entry.access;
}

// Reading and writing are tested apart when the combined test fails. A
// read-only bind mount refuses writing even to root, whom permission bits do
// not stop.
TEST(WalkTree, ReadOnlyEntryIsReadableOnly) {
    if (!running_as_root())
        GTEST_SKIP() << "needs root to mount";
    Scratch tree;
    tree.write("r/f.h", "x");
    tree.mkdir("ro");
    ASSERT_EQ(mount(tree.path("r").c_str(), tree.path("ro").c_str(), nullptr, MS_BIND, nullptr), 0);
    const int read_only =
        mount(nullptr, tree.path("ro").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
    last_access = 0;
    const bool ok = read_only == 0 && walk_tree(tree.path("ro").c_str(), keep_access);
    umount(tree.path("ro").c_str());
    ASSERT_EQ(read_only, 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(last_access, 5u);
}

} // namespace
