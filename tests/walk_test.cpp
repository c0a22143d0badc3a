#include "walk_test.h"
#include "base/alloc.h"
#include "support/scratch.h"
#include "walk/dir_iterator.h"
#include "walk/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(DirIterator, PatternAddsOneSeparatorOnlyWhenMissing) {
    const std::string sep(1, kDirSep);
    // On POSIX only '/' separates: "c:\\qt\\" is a folder whose name ends in
    // '\\', and "c:" a folder named so; on Windows a drive alone is its
    // current folder, whose names are "c:NAME".
    const bool windows = kDirSep == '\\';
    struct Case {
        std::string root;
        std::string pattern;
    } cases[] = {
        {"c:\\qt", "c:\\qt" + sep + "*"},   {"c:\\qt\\", windows ? "c:\\qt\\*" : "c:\\qt\\/*"},
        {"c:", windows ? "c:*" : "c:/*"},   {"Z:", windows ? "Z:*" : "Z:/*"},
        {"c:qt", "c:qt" + sep + "*"},       {"c:/qt/", "c:/qt/*"},
        {"c:/qt/S", "c:/qt/S" + sep + "*"}, {"/", "/*"},
    };
    for (const Case& c : cases) {
        DirIterator* iterator = DirIterator::create(c.root.c_str());
        ASSERT_NE(iterator, nullptr);
        EXPECT_EQ(iterator->pattern(), c.pattern) << c.root;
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
    const Walked walked = walk("");
    EXPECT_TRUE(walked.paths.empty());
    EXPECT_EQ(walked.outcome, WalkOutcome::finished);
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
    const Walked walked = walk(r);
    EXPECT_EQ(walked.outcome, WalkOutcome::finished);
    std::vector<std::string> expected = {tree.path("r/1a.h"),       tree.path("r/2S1"),
                                         tree.path("r/3b.h"),       tree.path("r/4S2"),
                                         tree.path("r/2S1/1x.h"),   tree.path("r/2S1/2T"),
                                         tree.path("r/2S1/2T/t.h"), tree.path("r/4S2/y.h")};
    EXPECT_EQ(walked.paths, expected) << describe_tree(r);
    EXPECT_EQ(walked.directories,
              (std::vector<bool>{false, true, false, true, false, true, false, false}));
    // A trailing separator on the root is not doubled.
    EXPECT_EQ(walk(r + kDirSep).paths.front(), tree.path("r/1a.h"));
}

TEST(WalkTree, StopsAtOnceWhenTheCallbackSaysSo) {
    Scratch tree;
    tree.write("r/1a.h", "");
    tree.write("r/2S/x.h", "");
    tree.write("r/3b.h", "");
    for (std::size_t stop_at = 0; stop_at < 3; ++stop_at) {
        std::vector<std::string> paths;
        auto stop_there = [&](DirEntry& entry) {
            paths.push_back(entry.path);
            return paths.size() == stop_at + 1 ? WalkVerdict::stop : WalkVerdict::go_on;
        };
        EXPECT_EQ(walk_tree(tree.path("r").c_str(), stop_there), WalkOutcome::stopped);
        // Nothing after the entry that stopped it, not even the directory it
        // had just listed.
        EXPECT_EQ(paths.size(), stop_at + 1);
    }
}

TEST(WalkTree, SeparatorsMixAsTheRootIsWritten) {
    Scratch tree;
    tree.write("r/S/x.h", "");
    // The root's own separators stay; the walk adds its own below it: a root
    // c:/qt/ gives c:/qt/S and c:/qt/S\x.h on Windows.
    std::string forward = tree.path("r");
    std::replace(forward.begin(), forward.end(), '\\', '/');
    EXPECT_EQ(walk(forward + "/").paths,
              (std::vector<std::string>{forward + "/S", forward + "/S" + kDirSep + "x.h"}));
}

TEST(WalkTree, EmptyOrMissingRootsAndDotNames) {
    Scratch tree;
    tree.mkdir("empty");
    tree.mkdir("dots");
    // Windows would take a name of three dots for the folder itself.
    write_file(verbatim(tree.path("dots/...")), "");
    tree.write("dots/.h", "");
    tree.write("dots/.hidden", "");
    for (const char* name : {"empty", "missing"}) {
        const Walked walked = walk(tree.path(name));
        EXPECT_TRUE(walked.paths.empty()) << name;
        EXPECT_EQ(walked.outcome, WalkOutcome::finished) << name;
    }
    // "." and ".." never come; other dotted names do.
    std::string d = tree.path("dots");
    EXPECT_EQ(walk(d).paths, (std::vector<std::string>{tree.path("dots/..."), tree.path("dots/.h"),
                                                       tree.path("dots/.hidden")}));
}

TEST(WalkTree, LinksReachTheCallbackButAreNeverEntered) {
    Scratch tree;
    Scratch outside;
    outside.write("far.h", "");
    tree.write("r/sub/in.h", "");
    if (!make_link("..", tree.path("r/sub/up"))) // a cycle
        GTEST_SKIP() << "symbolic links cannot be made here";
    ASSERT_TRUE(make_link(outside.root(), tree.path("r/out")));
    ASSERT_TRUE(make_link("sub/in.h", tree.path("r/link.h")));
    std::string r = tree.path("r");
    const Walked walked = walk(r);
    EXPECT_EQ(walked.outcome, WalkOutcome::finished);
    EXPECT_EQ(walked.paths, (std::vector<std::string>{tree.path("r/link.h"), tree.path("r/out"),
                                                      tree.path("r/sub"), tree.path("r/sub/in.h"),
                                                      tree.path("r/sub/up")}))
        << describe_tree(r);
    // A link to a directory is reported as a directory, so it is never patched.
    EXPECT_EQ(walked.directories, (std::vector<bool>{false, true, true, false, true}));
}

TEST(WalkTree, EntryCarriesSizeAccessAndUtcTimes) {
    Scratch tree;
    tree.write("r/f.h", std::string(1234, 'x'));
    set_file_times(tree.path("r/f.h"), 1614834367); // 2021-03-04 05:06:07 UTC
    DirEntry entry;
    auto keep_fields = [&entry](DirEntry& seen) {
        entry.present = seen.present;
        entry.is_directory = seen.is_directory;
        entry.access = seen.access;
        entry.size_low = seen.size_low;
        entry.size_high = seen.size_high;
        entry.created = seen.created;
        entry.accessed = seen.accessed;
        entry.written = seen.written;
    };
    ASSERT_EQ(walk_tree(tree.path("r").c_str(), keep_fields), WalkOutcome::finished);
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
    if (creation_time_is_real()) {
        EXPECT_GE(entry.created.year, 2024);
    }
}

} // namespace
