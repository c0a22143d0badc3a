// Windows programs also take "/?" for help.
#include "e2e.h"
#include "support/scratch-win32.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, SlashQuestionMarkShowsTheHelp) {
    Scratch tree;
    const Ran slash = run({"/?"});
    const Ran dashes = run({"--help"});
    EXPECT_TRUE(ran_as(slash, {0, dashes.out, ""}, tree.root()));
    EXPECT_EQ(slash.out.rfind("usage: srcmend", 0), 0u) << slash.out;
}

// Redirected, the diff stays in UTF-8, which the tools read, while the other
// output is in the ANSI code page: a non-ASCII name is its UTF-8 bytes
// quoted as git quotes them. A diff is written in binary mode: its lines end
// in a bare LF.
TEST(Diff, RedirectedNamesAreQuotedUtf8) {
    Scratch tree;
    write_exact(tree.path("\xc3\xa9 x.h"), "rel_ops::x;\n");
    std::string expected = "--- \"a/\\303\\251 x.h\"\n+++ \"b/\\303\\251 x.h\"\n"
                           "@@ -1,1 +1,1 @@\n-rel_ops::x;\n+x;\n";
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 16)
        expected.insert(at, "[LF without CR]");
    EXPECT_TRUE(ran_as(run({"--diff", tree.root()}), {0, expected, ""}, tree.root()));
    // The other output names the file in the ANSI code page (Wine's 1252).
    RunResult dry = run_tool({"-n", tree.root()});
    EXPECT_EQ(dry.out.rfind(progress(tree.path("\xe9 x.h"), "12.00 "), 0), 0u) << dry.out;
}

// Under Wine, bytes of a Unix name that are not UTF-8 come as U+FFFD: the
// name leads back to the file, but a diff that carried it would name some
// other file, and the tools refuse it. The file is left out of the diff, and
// said so, naming it as the other output does; the rest of the diff stands.
TEST(Diff, ANameNotExactInUtf8IsLeftOut) {
    Scratch tree;
    write_exact(tree.path("bad.h"), "rel_ops::x;\n");
    write_exact(tree.path("ok.h"), "rel_ops::y;\n");
    if (!rename_as_unix_bytes(tree.path("bad.h"), "\\377\\376.h"))
        GTEST_SKIP() << "names that are no UTF-8 are made under Wine only";
    RunResult r = run_tool({"--diff", tree.root()});
    EXPECT_EQ(r.out, "--- a/ok.h[LF without CR]\n+++ b/ok.h[LF without CR]\n"
                     "@@ -1,1 +1,1 @@[LF without CR]\n-rel_ops::y;[LF without CR]\n"
                     "+y;[LF without CR]\n");
    // The code page spells U+FFFD as '?'.
    EXPECT_EQ(r.err, expect::inexact_left_out_of_diff(tree.path("??.h")));
    EXPECT_EQ(r.status, 0);
    // A run still repairs it.
    RunResult real = run_tool({"-y", tree.root()});
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(read_exact(tree.path("\xef\xbf\xbd\xef\xbf\xbd.h")), "x;\n");
}

// A link is shown under the name of the file a run writes, when the tree
// holds it; one that leads out of the tree is left out, and said so. Wine
// marks no link to a file as a link: its final path tells it.
TEST(Diff, LinksShownUnderTheFileWritten) {
    Scratch tree, outside;
    write_exact(tree.path("sub/real.h"), "rel_ops::x;\n");
    write_exact(outside.path("victim.h"), "rel_ops::y;\n");
    if (!make_link("sub/real.h", tree.path("alias.h")))
        GTEST_SKIP() << "no symbolic links here";
    ASSERT_TRUE(make_link(outside.path("victim.h"), tree.path("out.h")));
    RunResult r = run_tool({"--diff", tree.root()});
    EXPECT_EQ(r.out, "--- a/sub/real.h[LF without CR]\n+++ b/sub/real.h[LF without CR]\n"
                     "@@ -1,1 +1,1 @@[LF without CR]\n-rel_ops::x;[LF without CR]\n"
                     "+x;[LF without CR]\n");
    EXPECT_EQ(r.err, expect::left_out_of_diff(tree.path("out.h")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_exact(tree.path("sub/real.h")), "rel_ops::x;\n");
    EXPECT_EQ(read_exact(outside.path("victim.h")), "rel_ops::y;\n");
}

} // namespace
