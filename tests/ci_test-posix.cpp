// POSIX: lists that are pipes and FIFOs, and -o's file reached through a
// link.
#include "e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const std::string kT = "template <typename T> f();\n";

std::string note(const std::string& path) {
    return path + ":1:11: note: template <typename _Ty> fix\n";
}

// A list is read as a stream: whatever can be read, not only a file that
// has a size. The shell makes the pipe and the FIFO; a list left unread
// leaves its writer to be ended.
TEST(CiPosix, ListsFromPipesAndFifos) {
    Scratch tree;
    tree.write("a/x.h", kT);
    tree.write("b/y.h", kT);
    const struct {
        const char* script;
        std::string out;
    } cases[] = {
        {"printf 'a/x.h\\nb\\n' | \"$0\" --check --files-from=/dev/stdin",
         note("a/x.h") + note("b/y.h")},
        {"printf 'b/y.h\\0' | \"$0\" --check -0 --files-from -", note("b/y.h")},
        {"mkfifo list.fifo && { printf 'b/y.h\\n' > list.fifo & } && "
         "\"$0\" --check --files-from=list.fifo; s=$?; kill $! 2>/dev/null; rm list.fifo; exit $s",
         note("b/y.h")},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.cwd = tree.root();
        options.binary = "/bin/sh";
        const RunResult r = run_tool({"-c", c.script, SRCMEND_BINARY}, options);
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_EQ(r.err, "") << c.script;
        EXPECT_EQ(r.status, 1) << c.script;
    }
}

// The file is known by its identity: a link to it in the tree is not read
// either (walked last, after more than a buffer's worth of findings).
TEST(CiPosix, OutputFileIsSkippedThroughALink) {
    Scratch tree;
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i)
        tree.write("a/f" + std::to_string(1000 + i) + ".h", kT);
    tree.write("found.h", kT);
    ASSERT_TRUE(make_link("../found.h", tree.path("a/zz.h")));
    RunOptions options;
    options.cwd = tree.root();
    const RunResult r = run_tool({"--check", "-o", "found.h", "a", "found.h"}, options);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 1);
    const std::string found = read_file(tree.path("found.h"));
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), kFiles);
    EXPECT_EQ(found.find("zz.h"), std::string::npos);
    EXPECT_EQ(found.find("found.h"), std::string::npos);
}

// -l names a file whose name would not read back from its line (a line
// feed in it, a '"' in front) in C quotes, as a diff does.
TEST(CiPosix, ListQuotesNamesThatAreNotOneLine) {
    Scratch tree;
    tree.write("a/x\ny.h", kT);
    tree.write("a/z\\\".h", kT);
    tree.write("\"q.h", kT);
    RunOptions options;
    options.cwd = tree.root();
    const RunResult r = run_tool({"--check", "-l", "a", "\"q.h"}, options);
    EXPECT_EQ(r.out, "\"a/x\\ny.h\"\na/z\\\".h\n\"\\\"q.h\"\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

} // namespace
