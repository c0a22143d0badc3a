// Faults only Windows (under Wine) sets up this way: Ctrl-C during a run,
// and a full disk, a tmpfs of the build machine seen through Z:.
#include "faults_test.h"
#include "support/scratch-win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// How the system ends a program on Ctrl-C, as a test sees its status.
const int kCtrlCStatus = static_cast<int>(0xC000013Au);

// Ctrl-C during a run. New texts are written ahead into temporary files by
// the threads; the run stops at a file's turn, removes them and ends as
// Ctrl-C ends a program, with its log written out: the files repaired are
// the first ones in walk order and the log holds exactly theirs. Wine
// delivers Ctrl-C only to the console of the process that raises it: the
// probe gives itself one and raises it after a random delay.
TEST(Interrupt, CtrlCLeavesNoTemporaryFileAndEndsAsCtrlC) {
    constexpr int kFolders = 10;
    constexpr int kPerFolder = 60;
    constexpr int kTries = 6;
    std::map<std::string, std::string> original;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kPerFolder; ++f)
            original["d" + std::to_string(d) + "/f" + std::to_string(100 + f) + ".cpp"] =
                kChanged + std::string(static_cast<std::size_t>(2000 + 37 * f), ' ') + "\n";
    }
    Scratch scratch;
    QuickFolder quick(scratch.path("mnt"), 64);
    const std::string root = quick.root() + kDirSep + "t";
    auto build = [&] {
        remove_tree(root);
        for (int d = 0; d < kFolders; ++d)
            make_dirs(root + kDirSep + "d" + std::to_string(d));
        for (const auto& [name, bytes] : original)
            write_file(root + kDirSep + name.substr(0, 2) + kDirSep + name.substr(3), bytes);
    };
    RunOptions probe;
    probe.binary = SRCMEND_PROBE;
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        build();
        const auto started = std::chrono::steady_clock::now();
        const RunResult whole = run_tool({"-j", jobs, "-y", root});
        const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const auto repaired = snapshot(root);
        const std::vector<std::string> blocks = blocks_of(whole.out);
        ASSERT_EQ(blocks.size(), original.size());

        std::random_device device;
        const unsigned seed = device();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_int_distribution<long long> delay(0, length.count() * 3 / 4);
        int mid_run = 0;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            build();
            const RunResult r = run_tool(
                {"--interrupt-after", std::to_string(delay(random)), "--", "-j", jobs, "-y", root},
                probe);
            const auto tree = snapshot(root);
            std::size_t done = 0;
            for (const auto& [name, bytes] : tree) {
                ASSERT_EQ(original.count(name), 1u) << name << " is left behind";
                if (bytes == repaired.at(name))
                    ++done;
                else
                    EXPECT_EQ(bytes, original.at(name)) << name << " is neither";
            }
            EXPECT_EQ(tree.size(), original.size());
            if (r.status == 0) {
                // Ended before Ctrl-C came.
                EXPECT_EQ(done, original.size());
                EXPECT_EQ(r.out, whole.out);
                continue;
            }
            EXPECT_EQ(r.status, kCtrlCStatus) << r.err;
            std::string expected_log;
            for (std::size_t i = 0; i < done && i < blocks.size(); ++i) {
                expected_log += blocks[i];
                const std::string name = named_in(blocks[i]).substr(root.size() + 1);
                std::string key = name;
                for (char& c : key) {
                    if (c == '\\')
                        c = '/';
                }
                EXPECT_EQ(tree.at(key), repaired.at(key)) << name << " is not repaired";
            }
            // Ctrl-C after the last file's turn ends the process once the
            // closing line is out.
            if (done == original.size() && r.out == expected_log + kClosing)
                expected_log = r.out;
            EXPECT_EQ(first_difference(expected_log, r.out), "") << done << " files repaired";
            if (done < original.size())
                ++mid_run;
        }
        EXPECT_GT(mid_run, 0) << "no Ctrl-C landed during the run";
    }
}

// A tmpfs of the build machine at `path`, or the test is skipped.
#define REQUIRE_TMPFS(path, bytes)                                                                 \
    if (!mount_unix_tmpfs(path, bytes))                                                            \
    GTEST_SKIP() << "no tmpfs could be mounted (Wine run as root only)"

struct Unmount {
    std::string path;
    ~Unmount() { unmount_unix(path); }
};

// Room for one file's new copy at a time: each rewrite needs the room that
// the one before it gave back. The texts that threads write ahead take
// room too; a write back that finds the disk full while they may hold it
// is tried again without them, so the run gets through as the plain run
// does.
TEST(DiskFaults, EachRewriteNeedsTheRoomTheLastOneGaveBack) {
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        Scratch scratch;
        const std::string root = scratch.path("mnt");
        REQUIRE_TMPFS(root, 8u << 20);
        Unmount unmount{root};
        const std::string text = kChanged + std::string(300000, ' ') + "\n";
        std::string expected_out = question(root);
        for (char name = 'a'; name <= 'p'; ++name) {
            const std::string file = root + kDirSep + name + ".h";
            write_file(file, text);
            expected_out += progress(file, "292.99 k") + kNotice + "\n";
        }
        const std::uint64_t room = disk_room(root);
        ASSERT_GT(room, 500000u);
        write_file(root + kDirSep + "fill", std::string(room - 400 * 1024, 'f'));

        RunResult r = run_tool({"-j", jobs, root}, answering("y"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, kBanner);
        EXPECT_EQ(r.out, expected_out + kClosing);
        for (char name = 'a'; name <= 'p'; ++name)
            EXPECT_TRUE(read_file(root + kDirSep + name + ".h") ==
                        kRepaired + std::string(300000, ' ') + "\n")
                << name;
        EXPECT_TRUE(temporaries_in(root).empty());
    }
}

// No room for the big file's new text: it keeps every byte, the file
// before it keeps its repairs, nothing is left beside them, whatever the
// threads.
TEST(DiskFaults, NoRoomForTheNewText) {
    const std::string big = kChanged + std::string(400000, ' ') + "\n";
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        Scratch scratch;
        const std::string root = scratch.path("mnt");
        REQUIRE_TMPFS(root, 2u << 20);
        Unmount unmount{root};
        write_file(root + kDirSep + "a.h", kChanged);
        write_file(root + kDirSep + "b.h", big);
        write_file(root + kDirSep + "c.h", kChanged);
        const std::uint64_t room = disk_room(root);
        ASSERT_GT(room, 128u * 1024);
        write_file(root + kDirSep + "fill", std::string(room - 64 * 1024, 'f'));
        const auto before = snapshot(root);
        auto after = before;
        after["a.h"] = kRepaired;
        const std::string b = root + kDirSep + "b.h";
        const Ran r = run({"-j", jobs, root}, answering("y"));
        EXPECT_TRUE(ran_as(r,
                           {255,
                            question(root) + changed_output(root + kDirSep + "a.h") +
                                progress(b, "390.65 k") + kNotice + "\n",
                            failure(expect::kWritingFailed, b)},
                           root, after));
        EXPECT_EQ(temporaries_below(root), std::vector<std::string>{});
    }
}

} // namespace
