#include "base/alloc.h"
#include "support/scratch.h"
#include "walk/walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> seen;
std::vector<bool> seen_directory;

void record(DirEntry& entry) {
    seen.push_back(entry.path ? entry.path : "(null)");
    seen_directory.push_back(entry.is_directory);
}

std::vector<std::string> walk(const std::string& root, bool* ok = nullptr) {
    seen.clear();
    seen_directory.clear();
    bool result = walk_tree(root.c_str(), record);
    if (ok)
        *ok = result;
    return seen;
}

TEST(DirIterator, PatternAddsOneSeparatorOnlyWhenMissing) {
    struct Case {
        const char* root;
        const char* pattern;
    } cases[] = {
        {"c:\\qt", "c:\\qt/*"},
        {"c:\\qt\\", "c:\\qt\\*"},
        {"c:/qt/", "c:/qt/*"},
        {"c:/qt/S", "c:/qt/S/*"},
        {"/", "/*"},
    };
    for (const Case& c : cases) {
        DirIterator* iterator = DirIterator::create(c.root);
        ASSERT_NE(iterator, nullptr);
        EXPECT_STREQ(iterator->pattern(), c.pattern) << c.root;
        DirIterator::destroy(iterator);
    }
}

TEST(DirIterator, EmptyRootListsNothing) {
    DirIterator* iterator = DirIterator::create("");
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(iterator->pattern(), nullptr);
    DirEntry entry;
    EXPECT_TRUE(iterator->first(entry));
    EXPECT_FALSE(entry.present);
    EXPECT_TRUE(iterator->next(entry));
    EXPECT_FALSE(entry.present);
    DirIterator::destroy(iterator);
    EXPECT_TRUE(walk("").empty());
}

TEST(DirEntry, SetPathReusesABufferThatIsNotTooLarge) {
    DirEntry entry;
    ASSERT_TRUE(entry.set_path("123456789012345")); // 15 characters
    char* held = entry.path;
    ASSERT_TRUE(entry.set_path("abcdefghij")); // 10: 15 <= 20, reused
    EXPECT_EQ(entry.path, held);
    EXPECT_STREQ(entry.path, "abcdefghij");

    ASSERT_TRUE(entry.set_path("123456789012345"));
    held = entry.path;
    // Allocations are counted, so a new buffer shows even if it lands at the
    // old address.
    mem_fail_after(-1);
    ASSERT_TRUE(entry.set_path("abcdef")); // 6: 15 > 12, new buffer
    EXPECT_EQ(mem_alloc_calls(), 1);
    EXPECT_STREQ(entry.path, "abcdef");

    ASSERT_TRUE(entry.set_path("123456789012345"));
    mem_fail_after(-1);
    ASSERT_TRUE(entry.set_path("1234567890123456")); // 16: longer, new buffer
    EXPECT_EQ(mem_alloc_calls(), 1);

    ASSERT_TRUE(entry.set_path(nullptr));
    EXPECT_EQ(entry.path, nullptr);
}

TEST(WalkTree, DepthFirstWithSiblingsInListingOrder) {
    Scratch tree;
    // Names chosen so that byte order lists, in the root, a file, a
    // directory, a file, a directory; and in 2S1 a file before a directory.
    tree.write("r/1a.h", "");
    tree.write("r/2S1/1x.h", "");
    tree.write("r/2S1/2T/t.h", "");
    tree.write("r/3b.h", "");
    tree.write("r/4S2/y.h", "");
    std::string r = tree.path("r");
    bool ok = false;
    std::vector<std::string> order = walk(r, &ok);
    EXPECT_TRUE(ok);
    std::vector<std::string> expected = {
        r + "/1a.h",     r + "/2S1",    r + "/3b.h",         r + "/4S2",
        r + "/2S1/1x.h", r + "/2S1/2T", r + "/2S1/2T/t.h", r + "/4S2/y.h"};
    EXPECT_EQ(order, expected) << describe_tree(r);
    EXPECT_EQ(seen_directory, (std::vector<bool>{false, true, false, true, false, true, false, false}));
    // A trailing separator on the root is not doubled.
    EXPECT_EQ(walk(r + "/").front(), r + "/1a.h");
}

TEST(WalkTree, EmptyOrMissingRootsAndDotNames) {
    Scratch tree;
    tree.mkdir("empty");
    tree.write("dots/...", "");
    tree.write("dots/.h", "");
    tree.write("dots/.hidden", "");
    bool ok = false;
    EXPECT_TRUE(walk(tree.path("empty"), &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(walk(tree.path("missing"), &ok).empty());
    EXPECT_TRUE(ok);
    // "." and ".." never come; other dotted names do.
    std::string d = tree.path("dots");
    EXPECT_EQ(walk(d), (std::vector<std::string>{d + "/...", d + "/.h", d + "/.hidden"}));
}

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

DirEntry* captured = nullptr;
void keep_fields(DirEntry& entry) {
    captured->present = entry.present;
    captured->is_directory = entry.is_directory;
    captured->access = entry.access;
    captured->size_low = entry.size_low;
    captured->size_high = entry.size_high;
    captured->created = entry.created;
    captured->accessed = entry.accessed;
    captured->written = entry.written;
}

TEST(WalkTree, EntryCarriesSizeAccessAndUtcTimes) {
    Scratch tree;
    tree.write("r/f.h", std::string(1234, 'x'));
    // 2021-03-04 05:06:07 UTC
    struct timeval times[2] = {{1614834367, 0}, {1614834367, 0}};
    ASSERT_EQ(utimes(tree.path("r/f.h").c_str(), times), 0);
    DirEntry entry;
    captured = &entry;
    ASSERT_TRUE(walk_tree(tree.path("r").c_str(), keep_fields));
    EXPECT_TRUE(entry.present);
    EXPECT_FALSE(entry.is_directory);
    EXPECT_EQ(entry.access, 7u);
    EXPECT_EQ(entry.size_low, 1234u);
    EXPECT_EQ(entry.size_high, 0u);
    for (const FileStamp* stamp : {&entry.written, &entry.accessed}) {
        EXPECT_EQ(stamp->year, 2021);
        EXPECT_EQ(stamp->month, 3);
        EXPECT_EQ(stamp->day, 4);
        EXPECT_EQ(stamp->hour, 5);
        EXPECT_EQ(stamp->minute, 6);
        EXPECT_EQ(stamp->second, 7);
    }
    EXPECT_GE(entry.created.year, 2024);
}

// One test for reading and writing answers for most entries; when it fails
// the two are tested apart. A read-only bind mount refuses writing even to
// root, whom permission bits do not stop.
TEST(WalkTree, ReadOnlyEntryIsReadableOnly) {
    if (!running_as_root())
        GTEST_SKIP() << "needs root to mount";
    Scratch tree;
    tree.write("r/f.h", "x");
    tree.mkdir("ro");
    ASSERT_EQ(mount(tree.path("r").c_str(), tree.path("ro").c_str(), nullptr, MS_BIND, nullptr), 0);
    const int read_only = mount(nullptr, tree.path("ro").c_str(), nullptr,
                                MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
    DirEntry entry;
    captured = &entry;
    const bool ok = read_only == 0 && walk_tree(tree.path("ro").c_str(), keep_fields);
    umount(tree.path("ro").c_str());
    ASSERT_EQ(read_only, 0);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(entry.present);
    EXPECT_EQ(entry.access, 5u);
}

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
        SystemTime fields;
        ASSERT_TRUE(file_time_to_system_time(time, &fields)) << c.ticks;
        EXPECT_EQ(fields.year, c.year);
        EXPECT_EQ(fields.month, c.month);
        EXPECT_EQ(fields.day, c.day);
        EXPECT_EQ(fields.hour, c.hour);
        EXPECT_EQ(fields.minute, c.minute);
        EXPECT_EQ(fields.second, c.second);
    }
    FileTime bad;
    bad.high = 0x80000000u;
    SystemTime fields;
    EXPECT_FALSE(file_time_to_system_time(bad, &fields));
}

} // namespace
