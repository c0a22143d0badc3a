// Walk cases only Windows has: attributes.
#include "support/scratch.h"
#include "walk/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

// The read-only attribute is what the write test sees; hidden and system
// entries are listed like any other.
TEST(WalkTree, AttributesShowInTheAccessBitsAndHideNothing) {
    Scratch tree;
    tree.write("r/a.h", "");
    tree.write("r/b.h", "");
    tree.write("r/c.h", "");
    ASSERT_TRUE(SetFileAttributesA(tree.path("r/b.h").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesA(tree.path("r/c.h").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    std::vector<std::pair<std::string, std::uint32_t>> accesses;
    auto record_access = [&accesses](DirEntry& entry) {
        accesses.emplace_back(entry.path, entry.access);
    };
    ASSERT_EQ(walk_tree(tree.path("r").c_str(), record_access), WalkOutcome::finished);
    EXPECT_EQ(accesses,
              (std::vector<std::pair<std::string, std::uint32_t>>{
                  {tree.path("r/a.h"), 7}, {tree.path("r/b.h"), 5}, {tree.path("r/c.h"), 7}}));
}

} // namespace
