// Faults made to happen for real on the real binary: files that change
// between listing and reading, and kills at random moments. After each, every
// file holds its original or its fully repaired bytes, and a run that was not
// killed leaves no temporary file.
#include "faults_test.h"

#include "driver/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

namespace {

// Between the entry reaching the callback and the file being opened: the
// probe build changes the tree at exactly that point.
TEST(ChangesDuringTheRun, AfterLookingBeforeReading) {
    for (const char* change : {"--vanish", "--to-dir"}) {
        SCOPED_TRACE(change);
        Scratch scratch;
        const std::string root = scratch.path("t");
        for (const char* name : {"t/a.h", "t/b.h", "t/c.h"})
            scratch.write(name, kChanged);
        RunOptions options = answering("y");
        options.binary = SRCMEND_PROBE;
        const std::string b = scratch.path("t/b.h");
        const Ran r = run({change, b, "--", root}, options);
        EXPECT_TRUE(ran_as(r,
                           {255, question(root) + changed_output(scratch.path("t/a.h")),
                            failure(expect::kReadingFailed, b)},
                           root, {{"a.h", kRepaired}, {"c.h", kChanged}}));
        EXPECT_EQ(temporaries_below(root), std::vector<std::string>{});
    }
}

// Killed (SIGKILL, TerminateProcess) at random moments over a tree of a few
// thousand changed files.
TEST(Kill, EveryFileIsOriginalOrFullyRepaired) {
    constexpr int kDirectories = 30;
    constexpr int kPerDirectory = 100;
    constexpr int kKills = 24;
    Scratch scratch;
    std::map<std::string, std::string> original;
    for (int d = 0; d < kDirectories; ++d) {
        for (int f = 0; f < kPerDirectory; ++f) {
            std::string text = "// file " + std::to_string(f) + "\n" +
                               "template <typename T, typename U = int> struct S;\n" +
                               "void f() { for_each(int v, values) sum += std::rel_ops::g(v); }\n";
            // Some bulk, so that a kill often lands inside a write.
            text += std::string(static_cast<std::size_t>(1000 + 97 * f), '.') + "\n";
            original["d" + std::to_string(d) + "/f" + std::to_string(f) + ".cpp"] = text;
        }
    }
    // A tmpfs keeps the many rebuilds quick; a kill works the same anywhere.
    QuickFolder quick(scratch.path("mnt"), 512);
    const std::string root = quick.root() + kDirSep + "t";
    auto below = [&](std::string name) {
        std::replace(name.begin(), name.end(), '/', kDirSep);
        return root + kDirSep + name;
    };
    auto build = [&](const std::string& top) {
        remove_tree(top);
        for (int d = 0; d < kDirectories; ++d)
            make_dirs(top + kDirSep + "d" + std::to_string(d));
        for (const auto& [name, bytes] : original)
            write_file(below(name), bytes);
    };

    // What fully repaired looks like, and how long a whole run takes.
    build(root);
    auto started = std::chrono::steady_clock::now();
    RunResult whole = run_tool({root}, answering("y"));
    const auto run_time = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto repaired = snapshot(root);
    ASSERT_EQ(repaired.size(), original.size());
    for (const auto& [name, bytes] : repaired)
        ASSERT_NE(bytes, original.at(name)) << name;

    const std::string input = scratch.path("answer");
    write_file(input, "y\n");
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const long long longest =
        std::chrono::duration_cast<std::chrono::microseconds>(run_time).count();
    std::uniform_int_distribution<long long> delay(0, longest + longest / 5);

    int mid_run = 0, strays_seen = 0;
    long files_checked = 0;
    build(root);
    for (int kill_number = 0; kill_number < kKills; ++kill_number) {
        ToolRun run({root}, input);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        run.kill();
        int status = 0;
        const bool killed = run.wait(&status);
        if (!killed) {
            EXPECT_EQ(status, 0);
        }

        int done = 0, strays = 0;
        const auto tree = snapshot(root);
        for (const auto& [name, bytes] : tree) {
            auto known = original.find(name);
            if (known == original.end()) {
                // Only a temporary file beside a file the run was replacing.
                EXPECT_TRUE(killed) << name;
                EXPECT_TRUE(is_temporary_name(name.substr(name.rfind('/') + 1))) << name;
                EXPECT_EQ(original.count(name.substr(0, name.size() - 15)), 1u) << name;
                ++strays;
                continue;
            }
            ++files_checked;
            if (bytes == repaired.at(name))
                ++done;
            else
                EXPECT_EQ(bytes, known->second) << name << " is neither original nor repaired";
        }
        // The workers write the new texts ahead of their turn: one at most
        // for each file listed ahead, and one for the file being replaced.
        EXPECT_LE(strays, kAheadFiles + 1);
        EXPECT_EQ(tree.size() - static_cast<std::size_t>(strays), original.size());
        strays_seen += strays;
        if (killed && done > 0 && done < static_cast<int>(original.size()))
            ++mid_run;
        // Back to the original tree, strays and all, but for the last kill.
        if (kill_number + 1 == kKills)
            break;
        for (const auto& [name, bytes] : tree) {
            auto known = original.find(name);
            if (known == original.end())
                std::remove(below(name).c_str());
            else if (bytes != known->second)
                write_file(below(name), known->second);
        }
    }
    EXPECT_GT(mid_run, 0) << "no kill landed during the run";

    // A later run finishes the job and does not take a stray for a source.
    const auto strays_before = temporaries_below(root);
    RunResult later = run_tool({root}, answering("y"));
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.out.find(".srcmend-"), std::string::npos);
    auto final_tree = snapshot(root);
    for (const std::string& stray : strays_before)
        final_tree.erase(stray);
    EXPECT_EQ(tree_differences(repaired, final_tree), "");
    EXPECT_EQ(temporaries_below(root), strays_before);

    std::printf("%d kills (%d during the run), %ld files checked, %d stray temporary files\n",
                kKills, mid_run, files_checked, strays_seen);
    RecordProperty("kills_during_run", mid_run);
}

} // namespace
