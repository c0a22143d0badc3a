// The diff against the tools that take it, which this system has: patch and
// git. Also a check of a file that cannot be read.
#include "e2e.h"
#include "support/differential.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in `directory` with `input` on its stdin.
RunResult shell(const std::string& directory, const std::string& command,
                const std::string& input = "") {
    RunOptions options = answering(input);
    options.cwd = directory;
    options.binary = "/bin/sh";
    return run_tool({"-c", command}, options);
}

void copy_tree(const std::string& from, const std::string& to) {
    RunResult r = shell("/", "cp -a '" + from + "/.' '" + to + "'");
    ASSERT_EQ(r.status, 0) << r.err;
}

// A file as the trees in real projects have them, and as they trip tools
// that edit lines: CRLF or LF, a last line with or without its end, zero
// bytes with text after them, files the repairs empty.
std::string generated_file(TextGenerator& generator) {
    std::string text;
    const bool crlf = generator.below(3) == 0;
    for (std::size_t lines = generator.below(12); lines > 0; --lines) {
        const std::size_t kind = generator.below(6);
        text += kind == 0   ? "template <typename T> struct S;"
                : kind == 1 ? "    return std::rel_ops::operator!=(a, b);"
                : kind == 2 ? "    for_each(int v, values) sum += v;"
                : kind == 3 ? "int plain_line;"
                            : generator.next(6);
        text += crlf ? "\r\n" : "\n";
    }
    switch (generator.below(5)) {
    case 0:
        text += "rel_ops::"; // no line end after the last line
        break;
    case 1:
        text += std::string("\0tail rel_ops:: after a zero byte\n", 34);
        break;
    case 2:
        text = "rel_ops::rel_ops::"; // emptied by the repairs
        break;
    default:
        break;
    }
    return text;
}

TEST(Diff, PatchAndGitApplyGiveTheTreeARunGives) {
    if (!have("patch") || !have("git"))
        GTEST_SKIP() << "needs patch and git";
    TextGenerator generator(4242);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("tree " + std::to_string(round));
        Scratch source, work;
        if (round == 0) {
            copy_tree(SRCMEND_SAMPLE_TREE, source.root());
        } else {
            for (int i = 0; i < 25; ++i)
                source.write("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".h",
                             generated_file(generator));
        }
        const std::string original = work.path("original");
        const std::string repaired = work.path("repaired");
        const std::string by_patch = work.path("by-patch");
        const std::string by_git = work.path("by-git");
        for (const std::string& copy : {original, repaired, by_patch, by_git}) {
            make_dirs(copy);
            copy_tree(source.root(), copy);
        }
        RunResult real = run_tool({repaired}, answering("y\n"));
        RunResult diff = run_tool({"--diff", original});
        ASSERT_EQ(diff.status, real.status) << diff.err;
        // Warnings and errors on stderr as a run prints them; nothing else.
        EXPECT_EQ(kBanner + diff.err, real.err.substr(0, kBanner.size() + diff.err.size()));
        EXPECT_EQ(snapshot(original).size(), snapshot(repaired).size());

        RunResult patched = shell(by_patch, "patch -p1 -s --no-backup-if-mismatch", diff.out);
        EXPECT_EQ(patched.status, 0) << patched.out << patched.err;
        RunResult applied = shell(by_git, "git apply -", diff.out);
        EXPECT_EQ(applied.status, 0) << applied.err;
        const auto want = snapshot(repaired);
        EXPECT_EQ(tree_differences(want, snapshot(by_patch)), "") << diff.out;
        EXPECT_EQ(tree_differences(want, snapshot(by_git)), "") << diff.out;

        // And back again.
        RunResult reversed = shell(repaired, "patch -R -p1 -s --no-backup-if-mismatch", diff.out);
        EXPECT_EQ(reversed.status, 0) << reversed.out << reversed.err;
        EXPECT_EQ(tree_differences(snapshot(original), snapshot(repaired)), "");
    }
}

TEST(Diff, StatusFollowsCheckWhenBothAreGiven) {
    Scratch tree;
    tree.write("a.h", "template <typename T> f();\n");
    RunResult diff = run_tool({"--diff", tree.root()});
    RunResult both = run_tool({"--diff", "--check", tree.root()});
    EXPECT_EQ(diff.status, 0);
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, diff.out);
    EXPECT_EQ(diff.out, "--- a/a.h\n+++ b/a.h\n@@ -1,1 +1,1 @@\n"
                        "-template <typename T> f();\n+template <class    T> f();\n");
    tree.write("a.h", "int x;\n");
    EXPECT_EQ(run_tool({"--diff", "--check", tree.root()}).status, 0);
}

TEST(Check, UnreadableFileHasNoPlace) {
    Scratch tree;
    ASSERT_EQ(mkfifo(tree.path("pipe.h").c_str(), 0644), 0);
    RunResult r = run_tool({"--check", tree.root()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, tree.path("pipe.h") + ": error: error reading file\n");
    EXPECT_EQ(r.status, 255);
}

} // namespace
