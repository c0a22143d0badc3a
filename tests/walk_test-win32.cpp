// Walk cases only Windows has: attributes.
#include "support/scratch.h"
#include "walk/dir_platform.h"
#include "walk/walk.h"
#include "walk_test.h"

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

// A Windows file time: 100-nanosecond ticks since 1601.
TEST(FileTime, ConvertsCalendarFieldsAndRefusesTheTopBit) {
    struct Case {
        unsigned long long ticks;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0, 1601, 1, 1, 0, 0, 0},
        {116444736000000000ULL, 1970, 1, 1, 0, 0, 0},
        {116444736000000000ULL + 951782400ULL * 10000000ULL, 2000, 2, 29, 0, 0, 0},
        {116444736000000000ULL + 4107542399ULL * 10000000ULL, 2100, 2, 28, 23, 59, 59},
    };
    for (const Case& c : cases) {
        FileTime time;
        time.low = static_cast<std::uint32_t>(c.ticks);
        time.high = static_cast<std::uint32_t>(c.ticks >> 32);
        EXPECT_EQ(calendar_of(time), calendar(c.year, c.month, c.day, c.hour, c.minute, c.second))
            << c.ticks;
    }
    FileTime bad;
    bad.high = 0x80000000u;
    EXPECT_EQ(calendar_of(bad), "none");
}

} // namespace
