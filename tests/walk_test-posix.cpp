// Walk cases only POSIX can set up here: special files.
#include "support/mount.h"
#include "support/scratch.h"
#include "walk/dir_platform.h"
#include "walk_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A FIFO is an entry like any other: listed, and not a directory.
TEST(WalkTree, SpecialFilesAreListedAsFiles) {
    Scratch tree;
    tree.mkdir("r");
    ASSERT_EQ(mkfifo(tree.path("r/pipe.h").c_str(), 0644), 0);
    const Walked walked = walk(tree.path("r"));
    EXPECT_EQ(walked.paths, (std::vector<std::string>{tree.path("r/pipe.h")}));
    EXPECT_EQ(walked.outcome, WalkOutcome::finished);
    EXPECT_EQ(walked.directories, (std::vector<bool>{false}));
}

// Reading and writing are tested apart when the combined test fails. A
// read-only bind mount refuses writing even to root, whom permission bits do
// not stop.
TEST(WalkTree, ReadOnlyEntryIsReadableOnly) {
    if (!running_as_root())
        GTEST_SKIP() << "needs root to mount";
    Scratch tree;
    tree.write("r/f.h", "x");
    Mount bind = Mount::bind(tree.path("r"), tree.path("ro"));
    ASSERT_TRUE(bind.ok()) << bind.error();
    ASSERT_TRUE(bind.make_read_only()) << bind.error();
    std::uint32_t last_access = 0;
    auto keep_access = [&last_access](DirEntry& entry) { last_access = entry.access; };
    ASSERT_EQ(walk_tree(tree.path("ro").c_str(), keep_access), WalkOutcome::finished);
    EXPECT_EQ(last_access, 5u);
}

// A POSIX file time: seconds since 1970, signed; every year a stamp can show
// converts, and only those.
TEST(FileTime, ConvertsEveryYearTheStampHolds) {
    struct Case {
        long long seconds;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {951782400LL, 2000, 2, 29, 0, 0, 0},
        {-11644473601LL, 1600, 12, 31, 23, 59, 59},
        {-62167219200LL, 0, 1, 1, 0, 0, 0},
        {910692730085LL, 30828, 9, 14, 2, 48, 5},
        {971890963199LL, 32767, 12, 31, 23, 59, 59},
    };
    for (const Case& c : cases) {
        FileTime time;
        time.low = static_cast<std::uint32_t>(static_cast<unsigned long long>(c.seconds));
        time.high = static_cast<std::uint32_t>(static_cast<unsigned long long>(c.seconds) >> 32);
        EXPECT_EQ(calendar_of(time), calendar(c.year, c.month, c.day, c.hour, c.minute, c.second))
            << c.seconds;
    }
    for (long long seconds : {971890963200LL, -62167219201LL}) {
        FileTime time;
        time.low = static_cast<std::uint32_t>(static_cast<unsigned long long>(seconds));
        time.high = static_cast<std::uint32_t>(static_cast<unsigned long long>(seconds) >> 32);
        EXPECT_EQ(calendar_of(time), "none") << seconds;
    }
}

} // namespace
