// Listing ahead where only POSIX can set it up here: a time that has no
// calendar date, on an entry deep in a tree whose later folders are listed
// ahead, and a limit on open files that the listers run into. The walk must
// fail at that entry as the plain run does, with the same files repaired
// before it, and skip no folder.
#include "support/changed_file.h"
#include "support/mount.h"
#include "support/scratch.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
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

// Folders whose listers find no descriptor left: each one is listed by the
// walk itself at its turn, never taken for an empty one. Only the text
// files fill the listings; the one source per folder sits two levels down,
// so that a folder skipped takes its file with it. Every source is either
// repaired or named in a failure, and a run that names none is the plain
// run exactly.
TEST(Threads, NoFolderSkippedForWantOfDescriptors) {
    if (!running_as_root())
        GTEST_SKIP() << "the trees are built on a tmpfs, which needs root";
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // UBSan's check of a virtual call opens a pipe to look at the object's
    // memory; without a descriptor it reports a fault that is not there.
    GTEST_SKIP() << "the sanitizers' own checks need the descriptors this test takes away";
#endif
#endif
    const struct {
        int folders;
        long open_files;
        const char* jobs;
        int attempts;
    } kCases[] = {// A few descriptors above what the plain run needs, which
                  // sanitizers may take for a moment.
                  {100, 12, "64", 3},
                  {2000, 128, "1024", 1}};
    for (const auto& c : kCases) {
        Scratch scratch;
        QuickFolder quick(scratch.path("mnt"), 256);
        const std::string root = quick.root() + "/t";
        std::vector<std::string> sources;
        auto build = [&] {
            remove_tree(root);
            sources.clear();
            for (int d = 0; d < c.folders; ++d) {
                const std::string folder = root + "/d" + std::to_string(10000 + d).substr(1);
                make_dirs(folder + "/s1/s2");
                for (int f = 0; f < 30; ++f)
                    write_file(folder + "/f" + std::to_string(f) + ".txt", "");
                sources.push_back(folder + "/s1/s2/a.h");
                write_file(sources.back(), kChanged);
            }
        };
        RunOptions limited;
        limited.open_files_limit = c.open_files;
        for (const bool keep_going : {false, true}) {
            std::vector<std::string> args = {"-y", root};
            if (keep_going)
                args.insert(args.begin(), "-k");
            SCOPED_TRACE(std::to_string(c.folders) + " folders, " +
                         (keep_going ? "-k" : "stopping at a failure"));
            build();
            std::vector<std::string> plain_args = args;
            plain_args.insert(plain_args.begin(), {"-j", "1"});
            const RunResult plain = run_tool(plain_args, limited);
            ASSERT_EQ(plain.status, 0) << plain.err;
            const auto plain_tree = snapshot(root);
            for (int attempt = 0; attempt < c.attempts; ++attempt) {
                build();
                std::vector<std::string> threaded_args = args;
                threaded_args.insert(threaded_args.begin(), {"-j", c.jobs});
                const RunResult threaded = run_tool(threaded_args, limited);
                std::set<std::string> named;
                for (const std::string& source : sources) {
                    if (threaded.err.find(expect::patching_failed(source)) != std::string::npos)
                        named.insert(source);
                }
                // In walk order: a run that stops at a failure has repaired
                // every source before it.
                int unnamed = 0;
                for (const std::string& source : sources) {
                    if (named.count(source)) {
                        if (!keep_going)
                            break;
                    } else if (read_file(source) != kRepaired) {
                        ++unnamed;
                    }
                }
                EXPECT_EQ(unnamed, 0) << "files neither repaired nor named, attempt " << attempt;
                if (named.empty()) {
                    EXPECT_EQ(threaded.status, plain.status);
                    EXPECT_EQ(threaded.out, plain.out);
                    EXPECT_EQ(threaded.err, plain.err);
                    EXPECT_EQ(tree_differences(plain_tree, snapshot(root)), "");
                }
            }
        }
    }
}

} // namespace
