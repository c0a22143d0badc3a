// The diff against the tools that take it, which this system has: patch and
// git. Also a check of a file that cannot be read.
#include "e2e.h"
#include "support/differential.h"
#include "support/printable.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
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

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A file as the trees in real projects have them, and as they trip tools
// that edit lines: CRLF or LF, a last line with or without its end, zero
// bytes with text after them, files the repairs empty; with `nested`, also
// default arguments that only --nested-defaults reads, one over two lines.
std::string generated_file(TextGenerator& generator, bool nested = false) {
    std::string text;
    const bool crlf = generator.below(3) == 0;
    const char* const eol = crlf ? "\r\n" : "\n";
    for (std::size_t lines = generator.below(12); lines > 0; --lines) {
        if (nested && generator.below(3) == 0) {
            text += generator.below(2) == 0
                        ? "template <typename T, typename C = QScopedPointerDeleter<T> > class P;"
                        : std::string(
                              "template <class K, typename H = typename DefaultHash<K>::Hash,") +
                              eol + "          typename T = HashTraits<K> > class Hash;";
            text += eol;
            continue;
        }
        const std::size_t kind = generator.below(6);
        text += kind == 0   ? "template <typename T> struct S;"
                : kind == 1 ? "    return std::rel_ops::operator!=(a, b);"
                : kind == 2 ? "    for_each(int v, values) sum += v;"
                : kind == 3 ? "int plain_line;"
                            : generator.next(6);
        text += eol;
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

// Names that trip the tools unless written as git writes them: a space,
// each byte git quotes, bytes that are no UTF-8; in file and folder names.
const char* const kOddNames[] = {
    "a b.h",      "q\"x.h",        "b\\x.h",      "t\tx.h",      "n\nx.h",    "\xc3\xa9t\xc3\xa9.h",
    "\xff\xfe.h", "c\x01\x7f\r.h", "sp ace/in.h", "d\\ir/x y.h", "\"/\\\t.h", "plain/ok.h",
};

// A tree of odd names, and of links: inside the tree (beside, down, up,
// to an odd name, two to one file), one name more for a file (a hard link),
// and links out of the tree, to `outside`'s files.
void odd_tree(TextGenerator& generator, const Scratch& tree, const Scratch& outside) {
    for (const char* name : kOddNames)
        tree.write(name, generated_file(generator));
    tree.write("real.h", "template <typename T> struct S;\nrel_ops::x;\n");
    tree.write("sub/real2.h", generated_file(generator));
    outside.write("victim.h", "rel_ops::outside;\n");
    outside.write("same.h", generated_file(generator));
    struct Link {
        const char* target;
        const char* name;
    } links[] = {
        {"real.h", "alias.h"},     {"real.h", "z alias.h"}, {"sub/real2.h", "down.h"},
        {"../real.h", "sub/up.h"}, {"q\"x.h", "l q.h"},     {"../a b.h", "sub/l\tsp.h"},
        {"plain", "dirlink.h"}, // a folder: never entered
    };
    for (const Link& link : links)
        ASSERT_TRUE(make_link(link.target, tree.path(link.name))) << link.name;
    ASSERT_TRUE(make_link(outside.path("victim.h"), tree.path("out.h")));
    ASSERT_TRUE(make_link(outside.path("victim.h"), tree.path("sub/out2.h")));
    ASSERT_TRUE(make_link(outside.path("same.h"), tree.path("out3.h")));
    ASSERT_EQ(link(tree.path("real.h").c_str(), tree.path("hard.h").c_str()), 0);
    ASSERT_EQ(link(tree.path("a b.h").c_str(), tree.path("sub/hard b.h").c_str()), 0);
}

TEST(Diff, PatchAndGitApplyGiveTheTreeARunGives) {
    if (!have("patch") || !have("git"))
        GTEST_SKIP() << "needs patch and git";
    TextGenerator generator(4242);
    // Rounds 10 and on read default arguments nested, on trees that need it.
    for (int round = 0; round < 13; ++round) {
        const bool nested = round >= 10;
        SCOPED_TRACE("tree " + std::to_string(round) + (nested ? ", --nested-defaults" : ""));
        Scratch source, work, outside;
        // The option, where the round reads nested, before the other arguments.
        auto with = [&](std::vector<std::string> args) {
            if (nested)
                args.insert(args.begin(), "--nested-defaults");
            return args;
        };
        if (round == 0) {
            copy_tree(SRCMEND_SAMPLE_TREE, source.root());
        } else if (round >= 6 && !nested) {
            odd_tree(generator, source, outside);
        } else {
            for (int i = 0; i < 25; ++i)
                source.write("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".h",
                             generated_file(generator, nested));
        }
        const std::string original = work.path("original");
        const std::string repaired = work.path("repaired");
        const std::string by_patch = work.path("by-patch");
        const std::string by_git = work.path("by-git");
        for (const std::string& copy : {original, repaired, by_patch, by_git}) {
            make_dirs(copy);
            copy_tree(source.root(), copy);
        }
        // Before the run, which changes the files outside the tree.
        RunResult diff = run_tool(with({"--diff", original}));
        // A dry run prints what the run prints, a file reached again
        // included; and so does every form on one thread or several.
        RunResult dry = run_tool(with({"-n", original}));
        std::string outputs[3][2];
        for (int j = 0; j < 2; ++j) {
            const std::string jobs = j == 0 ? "1" : "4";
            int form = 0;
            for (const char* option : {"-n", "--check", "--diff"}) {
                RunResult r = run_tool(with({option, "-j", jobs, original}));
                outputs[form++][j] = r.out + "|" + r.err + "|" + std::to_string(r.status);
            }
        }
        for (const auto& form : outputs)
            EXPECT_EQ(form[0], form[1]);
        RunResult real = run_tool(with({repaired}), answering("y\n"));
        ASSERT_EQ(diff.status, real.status) << diff.err;
        // The nested rounds' trees are read through to the end.
        if (nested) {
            EXPECT_EQ(real.status, 0) << real.err;
        }
        EXPECT_EQ(question(repaired) + replace_all(dry.out, original, repaired), real.out);
        // Warnings and errors on stderr as a run prints them, and a warning
        // for each link out of the tree that the run changes through;
        // nothing else. The second link to one file finds it repaired.
        const std::string kLeftOut = expect::left_out_of_diff("");
        std::string errors = diff.err;
        std::set<std::string> left_out;
        for (std::size_t at; (at = errors.find(kLeftOut)) != std::string::npos;) {
            const std::size_t start = errors.rfind('\n', at) + 1; // npos + 1 == 0
            left_out.insert(errors.substr(start, at - start));
            errors.erase(start, at + kLeftOut.size() - start);
        }
        if (round >= 6 && !nested) {
            EXPECT_EQ(left_out.count(original + "/out.h"), 1u);
            EXPECT_EQ(left_out.count(original + "/sub/out2.h"), 0u);
            for (const std::string& link : left_out)
                EXPECT_TRUE(link == original + "/out.h" || link == original + "/out3.h") << link;
        } else {
            EXPECT_TRUE(left_out.empty());
        }
        EXPECT_EQ(kBanner + errors, real.err.substr(0, kBanner.size() + errors.size()));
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

// A file changed again when reached through a second name shows twice, once
// for each change: both tools take the two in turn, and git apply -R undoes
// them (patch -R takes them in the diff's order, and refuses the first).
TEST(Diff, AFileChangedAgainShowsTwiceAndGitApplyUndoesBoth) {
    if (!have("patch") || !have("git"))
        GTEST_SKIP() << "needs patch and git";
    Scratch tree, work;
    const std::string before = "template <typerel_ops::name T> y;\n";
    tree.write("a.h", before);
    ASSERT_TRUE(make_link("a.h", tree.path("b.h")));
    RunResult diff = run_tool({"--diff", tree.root()});
    EXPECT_EQ(diff.out, "--- a/a.h\n+++ b/a.h\n@@ -1,1 +1,1 @@\n"
                        "-template <typerel_ops::name T> y;\n+template <typename T> y;\n"
                        "--- a/a.h\n+++ b/a.h\n@@ -1,1 +1,1 @@\n"
                        "-template <typename T> y;\n+template <class    T> y;\n");
    EXPECT_EQ(diff.status, 0);
    const std::string by_patch = work.path("by-patch");
    make_dirs(by_patch);
    copy_tree(tree.root(), by_patch);
    RunResult real = run_tool({tree.root()}, answering("y\n"));
    ASSERT_EQ(real.status, 0) << real.err;
    const std::string after = read_file(tree.path("a.h"));
    EXPECT_EQ(after, "template <class    T> y;\n");
    RunResult patched = shell(by_patch, "patch -p1 -s --no-backup-if-mismatch", diff.out);
    EXPECT_EQ(patched.status, 0) << patched.out << patched.err;
    EXPECT_EQ(read_file(by_patch + "/a.h"), after);
    RunResult reversed = shell(tree.root(), "git apply -R -", diff.out);
    EXPECT_EQ(reversed.status, 0) << reversed.err;
    EXPECT_EQ(read_file(tree.path("a.h")), before);
    struct stat info;
    ASSERT_EQ(lstat(tree.path("b.h").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The header lines as git writes them: C quotes after the marker for the
// bytes it quotes, a tab after a plain name that holds a space.
TEST(Diff, NamesAsGitWritesThem) {
    const struct {
        const char* name;
        const char* header; // after "--- " with "a/", after "+++ " with "b/"
    } cases[] = {
        {"plain.h", "a/plain.h\n"},
        {"a b.h", "a/a b.h\t\n"},
        {"q\"x.h", "\"a/q\\\"x.h\"\n"},
        {"b\\x.h", "\"a/b\\\\x.h\"\n"},
        {"t\tx y.h", "\"a/t\\tx y.h\"\n"},
        {"n\nx.h", "\"a/n\\nx.h\"\n"},
        {"c\x01\a\b\v\f\r\x1f\x7f.h", "\"a/c\\001\\a\\b\\v\\f\\r\\037\\177.h\"\n"},
        {"\xc3\xa9\xff.h", "\"a/\\303\\251\\377.h\"\n"},
    };
    for (const auto& c : cases) {
        Scratch tree;
        tree.write(c.name, "rel_ops::x;\n");
        std::string plus = c.header;
        plus[plus.find("a/")] = 'b';
        EXPECT_TRUE(ran_as(run({"--diff", tree.root()}),
                           {0,
                            std::string("--- ") + c.header + "+++ " + plus +
                                "@@ -1,1 +1,1 @@\n-rel_ops::x;\n+x;\n",
                            ""},
                           tree.root()));
    }
}

// A link is shown under the name of the file a run writes, when the tree
// holds it; one that leads out of the tree is left out, and said so.
TEST(Diff, LinksShownUnderTheFileWritten) {
    Scratch tree, outside;
    tree.write("sub/real.h", "rel_ops::x;\n");
    outside.write("victim.h", "rel_ops::y;\n");
    ASSERT_TRUE(make_link("sub/real.h", tree.path("alias.h")));
    ASSERT_TRUE(make_link(outside.path("victim.h"), tree.path("out.h")));
    ASSERT_TRUE(make_link(tree.path("sub/real.h"), tree.path("abs.h")));
    const std::string diff =
        "--- a/sub/real.h\n+++ b/sub/real.h\n@@ -1,1 +1,1 @@\n-rel_ops::x;\n+x;\n";
    EXPECT_TRUE(ran_as(run({"--diff", tree.root()}),
                       {0, diff, expect::left_out_of_diff(tree.path("out.h"))}, tree.root()));
    // Through a root given by another path, a link to it.
    ASSERT_TRUE(make_link(tree.root(), outside.path("root")));
    EXPECT_TRUE(ran_as(run({"--diff", outside.path("root")}),
                       {0, diff, expect::left_out_of_diff(outside.path("root") + "/out.h")},
                       tree.root()));
}

// A file reached again (a link to it, or a second link) is seen by every form
// that writes nothing as the run finds it: repaired already. A hard link is
// another name that the run's write back leaves with the old text. On one
// thread and on several.
TEST(DryForms, AFileReachedAgainIsSeenAsTheRunFindsIt) {
    Scratch tree;
    const std::string text = "template <typename T> x;\n";
    tree.write("real.h", text);
    ASSERT_TRUE(make_link("real.h", tree.path("alias.h")));
    tree.mkdir("sub");
    ASSERT_TRUE(make_link("sub/../real.h", tree.path("blink.h")));
    ASSERT_EQ(link(tree.path("real.h").c_str(), tree.path("hard.h").c_str()), 0);
    // Listed in this order everywhere: alias, blink, hard, real.
    const std::string fix = expect::template_fix(1, 12) + "\n";
    const std::string hunk =
        "@@ -1,1 +1,1 @@\n-template <typename T> x;\n+template <class    T> x;\n";
    const std::string dry_out = progress(tree.path("alias.h"), "25.00 ") + fix +
                                progress(tree.path("blink.h"), "25.00 ") +
                                progress(tree.path("hard.h"), "25.00 ") + fix +
                                progress(tree.path("real.h"), "25.00 ") + kClosing;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        EXPECT_TRUE(ran_as(run({"-n", "-j", jobs, tree.root()}), {0, dry_out, ""}, tree.root()));
        EXPECT_TRUE(ran_as(run({"--check", "-j", jobs, tree.root()}),
                           {1,
                            tree.path("alias.h") + ":1:11: note: template <typename _Ty> fix\n" +
                                tree.path("hard.h") + ":1:11: note: template <typename _Ty> fix\n",
                            ""},
                           tree.root()));
        EXPECT_TRUE(ran_as(
            run({"--diff", "-j", jobs, tree.root()}),
            {0, "--- a/real.h\n+++ b/real.h\n" + hunk + "--- a/hard.h\n+++ b/hard.h\n" + hunk, ""},
            tree.root()));
    }
    Scratch copy;
    copy_tree(tree.root(), copy.root());
    EXPECT_TRUE(ran_as(
        run({"-y", copy.root()}), {0, replace_all(dry_out, tree.root(), copy.root()), kBanner},
        copy.root(),
        {{"real.h", "template <class    T> x;\n"}, {"hard.h", "template <class    T> x;\n"}}));
}

// The same with --nested-defaults on a text only it reads: the repairs run
// again for the file reached again read it nested as well.
TEST(DryForms, AFileReachedAgainIsSeenAsTheRunFindsItWithNestedDefaults) {
    Scratch tree;
    tree.write("real.h", "template <typename T, typename C = D<T> > x;\n");
    ASSERT_TRUE(make_link("real.h", tree.path("alias.h")));
    ASSERT_TRUE(make_link("real.h", tree.path("blink.h")));
    Scratch copy;
    copy_tree(tree.root(), copy.root());
    RunResult real = run_tool({"--nested-defaults", "-y", copy.root()});
    ASSERT_EQ(real.status, 0) << real.err;
    EXPECT_EQ(read_file(copy.path("real.h")), "template <class    T, class    C = D<T> > x;\n");
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        EXPECT_TRUE(ran_as(run({"--nested-defaults", "-n", "-j", jobs, tree.root()}),
                           {0, replace_all(real.out, copy.root(), tree.root()), ""}, tree.root()));
    }
}

// In a folder that refuses the replacement, the run rewrites the file in
// place: its other name sees the new text, and so do the dry forms. As
// nobody, since root may replace files anywhere.
TEST(DryForms, AHardLinkRewrittenInPlaceIsSeenRepaired) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to nobody";
    Scratch tree;
    tree.write("d/hard.h", "template <typename T> x;\n");
    ASSERT_EQ(link(tree.path("d/hard.h").c_str(), tree.path("d/real.h").c_str()), 0);
    ASSERT_EQ(chown(tree.path("d/hard.h").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tree.path("d").c_str(), 0555), 0);
    RunOptions as_nobody = answering("y\n");
    as_nobody.as_nobody = true;
    const std::string out = progress(tree.path("d/hard.h"), "25.00 ") +
                            expect::template_fix(1, 12) + "\n" +
                            progress(tree.path("d/real.h"), "25.00 ") + kClosing;
    for (const char* jobs : {"1", "4"}) {
        EXPECT_TRUE(
            ran_as(run({"-n", "-j", jobs, tree.root()}, as_nobody), {0, out, ""}, tree.root()));
    }
    const Ran real = run({tree.root()}, as_nobody);
    // Checked before the folder is writable again, so the failure can list it.
    EXPECT_TRUE(ran_as(
        real, {0, question(tree.root()) + out, kBanner}, tree.root(),
        {{"d/hard.h", "template <class    T> x;\n"}, {"d/real.h", "template <class    T> x;\n"}}));
}

TEST(Diff, StatusFollowsCheckWhenBothAreGiven) {
    Scratch tree;
    tree.write("a.h", "template <typename T> f();\n");
    const std::string diff = "--- a/a.h\n+++ b/a.h\n@@ -1,1 +1,1 @@\n"
                             "-template <typename T> f();\n+template <class    T> f();\n";
    EXPECT_TRUE(ran_as(run({"--diff", tree.root()}), {0, diff, ""}, tree.root()));
    EXPECT_TRUE(ran_as(run({"--diff", "--check", tree.root()}), {1, diff, ""}, tree.root()));
    tree.write("a.h", "int x;\n");
    EXPECT_TRUE(ran_as(run({"--diff", "--check", tree.root()}), {0, "", ""}, tree.root()));
}

TEST(Check, UnreadableFileHasNoPlace) {
    Scratch tree;
    ASSERT_EQ(mkfifo(tree.path("pipe.h").c_str(), 0644), 0);
    EXPECT_TRUE(ran_as(run({"--check", tree.root()}),
                       {255, "", tree.path("pipe.h") + ": " + expect::kReadingFailed},
                       tree.root()));
}

} // namespace
