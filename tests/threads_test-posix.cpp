// Listing ahead where only POSIX can set it up here: a time that has no
// calendar date, on an entry deep in a tree whose later folders are listed
// ahead. The walk must fail at that entry as the plain run does, with the
// same files repaired before it.
#include "support/changed_file.h"
#include "support/mount.h"
#include "support/scratch.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Year 32768: one past what a stamp holds.
constexpr time_t kNoCalendarDate = 971890963200;

TEST(Threads, TimeWithNoCalendarDateFailsAtTheSameEntry) {
    if (!running_as_root())
        GTEST_SKIP() << "mounting a filesystem needs root";
    const struct {
        const char* what;
        const char* entry; // given the time, below the root
    } kCases[] = {
        {"a file in a folder among many", "f/m120/a.h"},
        {"a file that is no source", "f/m007/notes.txt"},
        {"a folder", "f/m150"},
        {"a file in the last folder", "f/m199/a.h"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string fs = scratch.path("fs");
        // tmpfs keeps 64-bit times.
        Mount tmpfs = Mount::tmpfs(fs, "size=4m");
        ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
        auto build = [&] {
            remove_tree(fs + "/f");
            for (int i = 0; i < 200; ++i) {
                const std::string folder = fs + "/f/m" + std::to_string(1000 + i).substr(1);
                make_dirs(folder + "/sub");
                write_file(folder + "/a.h", kChanged);
                write_file(folder + "/notes.txt", "");
                write_file(folder + "/sub/b.cpp", kChanged);
            }
            const struct timespec times[2] = {{kNoCalendarDate, 0}, {kNoCalendarDate, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (fs + "/" + c.entry).c_str(), times, 0), 0);
            struct stat info;
            ASSERT_EQ(stat((fs + "/" + c.entry).c_str(), &info), 0);
            ASSERT_EQ(info.st_mtime, kNoCalendarDate) << "the filesystem does not keep this time";
        };
        const std::string root = fs + "/f";
        build();
        const RunResult plain = run_tool({"-j", "1", "-y", root});
        const auto plain_tree = snapshot(root);
        EXPECT_EQ(plain.status, 255);
        for (const char* jobs : {"2", "16"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            build();
            const RunResult threaded = run_tool({"-j", jobs, "-y", root});
            EXPECT_EQ(threaded.status, plain.status);
            EXPECT_EQ(threaded.out, plain.out);
            EXPECT_EQ(threaded.err, plain.err);
            EXPECT_EQ(tree_differences(plain_tree, snapshot(root)), "");
        }
    }
}

} // namespace
