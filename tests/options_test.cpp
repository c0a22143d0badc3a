// The options on the real binary: the command line, previewing, checking,
// answering yes and keeping going. The bare form is pinned by the other
// suites; here it only stands beside the options it must not be mistaken for.
#include "e2e.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

const std::string kUnchanged = "int x;\n";
const std::string kChanged = "template <typename T> f();\n";
const std::string kRepaired = "template <class    T> f();\n";
const std::string kChangedFix = expect::template_fix(1, 12) + "\n";
// A default argument holding '<' stops at that '<': column 28, byte 27.
const std::string kRefused = "template <class T, class A = X<T> > v;\n";

// Every file's bytes and identity, so that "nothing changed" includes times
// and replacements.
std::map<std::string, std::string> fingerprints(const Scratch& tree,
                                                const std::vector<std::string>& names) {
    std::map<std::string, std::string> prints;
    for (const std::string& name : names)
        prints[name] = file_fingerprint(tree.path(name));
    return prints;
}

TEST(CommandLine, FormsAndTheirErrors) {
    Scratch tree;
    tree.write("r/a.h", kUnchanged);
    tree.write("file.h", kUnchanged);
    const std::string r = tree.path("r");
    // The bare form with an option: it asks and walks as without one.
    const std::string walked = question(r) + progress(tree.path("r/a.h"), "7.00 ") + kClosing;
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {{"-x", r}, "", "error: unknown option '-x'\n" + expect::kUsage, 255},
        {{r, "--bogus"}, "", "error: unknown option '--bogus'\n" + expect::kUsage, 255},
        {{"-", r}, "", "error: unknown option '-'\n" + expect::kUsage, 255},
        // Joined short options; a dry run asks nothing.
        {{"-ny", r}, progress(tree.path("r/a.h"), "7.00 ") + kClosing, "", 0},
        {{"-kz", r}, "", "error: unknown option '-kz'\n" + expect::kUsage, 255},
        // No root keeps the old usage lines with or without options, two
        // roots without them.
        {{"-n"}, "", expect::kUsage, 255},
        {{r, r}, "", expect::kUsage, 255},
        // The new forms refuse a path that does not exist, and take a file
        // as a file; the bare form walks nothing and ends normally.
        {{"-n", tree.path("missing")},
         "",
         "error: cannot find '" + tree.path("missing") + "'\n",
         255},
        {{"--check", tree.path("file.h")}, "", "", 0},
        {{tree.path("missing")}, question(tree.path("missing")) + kClosing, kBanner, 0},
        // Options before and after the root.
        {{r, "-n"}, progress(tree.path("r/a.h"), "7.00 ") + kClosing, "", 0},
        {{"--dry-run", r}, progress(tree.path("r/a.h"), "7.00 ") + kClosing, "", 0},
        // The number of threads, in every spelling, from 1 to 1024.
        {{"-j", "3", r}, walked, kBanner, 0},
        {{"-j3", r}, walked, kBanner, 0},
        {{"--jobs", "3", r}, walked, kBanner, 0},
        {{"--jobs=3", r}, walked, kBanner, 0},
        {{r, "-kj", "2"}, walked, kBanner, 0},
        {{"-j", "1024", r}, walked, kBanner, 0},
        {{"-j", "0", r}, "", expect::bad_thread_count("-j"), 255},
        {{"-j", "1025", r}, "", expect::bad_thread_count("-j"), 255},
        {{"-j", "x", r}, "", expect::bad_thread_count("-j"), 255},
        {{"-j2x", r}, "", expect::bad_thread_count("-j2x"), 255},
        {{"--jobs=", r}, "", expect::bad_thread_count("--jobs="), 255},
        {{"--jobs=-1", r}, "", expect::bad_thread_count("--jobs=-1"), 255},
        {{r, "--jobs"}, "", expect::bad_thread_count("--jobs"), 255},
        {{r, "-j"}, "", expect::bad_thread_count("-j"), 255},
    };
    const auto before = snapshot(tree.root());
    for (const Case& c : cases)
        EXPECT_TRUE(
            ran_as(run(c.args, answering("y\n")), {c.status, c.out, c.err}, tree.root(), before));
}

TEST(CommandLine, HelpAndVersion) {
    for (const char* option : {"-h", "--help"}) {
        RunResult help = run_tool({option}, answering("y\n"));
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_EQ(help.err, "") << option;
        EXPECT_EQ(help.out.rfind("usage: srcmend [OPTION]... ROOT\n", 0), 0u) << help.out;
        for (const char* named :
             {"--dry-run", "--diff", "--check", "--yes", "--keep-going", "--help", "--version",
              "--", "Exit status", "PATH...", "--files-from", "--null", "--exclude",
              "--force-exclude", "--output-format", "--output", "--quiet", "--list",
              "--nested-defaults"})
            EXPECT_NE(help.out.find(named), std::string::npos) << named;
        // The depth the nested reading gives up at.
        EXPECT_NE(help.out.find("at most 256 deep"), std::string::npos) << help.out;
    }
    RunResult version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("srcmend ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
}

TEST(CommandLine, DoubleDashReachesARootThatLooksLikeAnOption) {
    Scratch tree;
    tree.write("-odd/a.h", kChanged);
    const std::string dotted = std::string(".") + kDirSep + "-odd";
    RunOptions in_tree = answering("y\n");
    in_tree.cwd = tree.root();
    EXPECT_TRUE(ran_as(
        run({"-y", "--", "-odd"}, in_tree),
        {0, progress(std::string("-odd") + kDirSep + "a.h", "27.00 ") + kChangedFix + kClosing,
         kBanner},
        tree.root(), {{"-odd/a.h", kRepaired}}));
    // And the bare form with a path that does not begin with '-'.
    tree.write("-odd/b.h", kChanged);
    EXPECT_TRUE(ran_as(run({dotted}, in_tree),
                       {0,
                        question(dotted) + progress(dotted + kDirSep + "a.h", "27.00 ") +
                            progress(dotted + kDirSep + "b.h", "27.00 ") + kChangedFix + kClosing,
                        kBanner},
                       tree.root(), {{"-odd/a.h", kRepaired}, {"-odd/b.h", kRepaired}}));
}

// "--" with no option before it is the bare form: its root that does not
// exist (an empty tree), a file as root, two paths (the usage error), a
// file the '<' of a default argument stops (no note), each run by the bare
// form and after "--" alike, output, status and tree.
TEST(CommandLine, DoubleDashAloneIsTheBareForm) {
    Scratch tree;
    const struct {
        const char* name;
        std::vector<std::string> paths;
    } cases[] = {
        {"a tree with a file the '<' stops", {"t"}},
        {"a root that does not exist", {"missing"}},
        {"a file as root", {"t/b.h"}},
        {"two paths", {"t", "t/b.h"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> dashed = {"--"};
        dashed.insert(dashed.end(), c.paths.begin(), c.paths.end());
        RunOptions in_tree = answering("y\n");
        in_tree.cwd = tree.root();
        auto fresh = [&] {
            remove_tree(tree.path("t"));
            tree.write("t/a.h", "template <class A = X<int> > n;\n");
            tree.write("t/b.h", kChanged);
        };
        fresh();
        const RunResult bare = run_tool(c.paths, in_tree);
        const std::map<std::string, std::string> after = snapshot(tree.root());
        fresh();
        EXPECT_TRUE(
            ran_as(run(dashed, in_tree), {bare.status, bare.out, bare.err}, tree.root(), after));
    }
}

TEST(Yes, GoesAheadWithoutReadingTheAnswer) {
    Scratch tree;
    tree.write("a.h", kChanged);
    for (const char* option : {"-y", "--yes"}) {
        write_file(tree.path("a.h"), kChanged);
        // A "no" waiting on stdin is never read.
        EXPECT_TRUE(
            ran_as(run({option, tree.root()}, answering("n\n")),
                   {0, progress(tree.path("a.h"), "27.00 ") + kChangedFix + kClosing, kBanner},
                   tree.root(), {{"a.h", kRepaired}}));
    }
}

// A dry run prints what the run would, less the banner and the question, and
// leaves every byte, time and entry as it was; a failing file fails it too.
TEST(DryRun, SameMessagesNothingChanged) {
    const std::vector<std::string> names = {"a.h", "b.h", "c.h", "d.txt"};
    for (bool with_failure : {false, true}) {
        SCOPED_TRACE(with_failure ? "with a failing file" : "all files repairable");
        Scratch tree;
        tree.write("a.h", kChanged + "for_each(x y) std::rel_ops::f();\n");
        tree.write("b.h", with_failure ? kRefused : kUnchanged);
        tree.write("c.h", kChanged);
        tree.write("d.txt", kChanged);
        const auto before = snapshot(tree.root());
        const auto prints = fingerprints(tree, names);
        const std::vector<std::string> entries = list_names(tree.root());

        RunResult dry = run_tool({"-n", tree.root()});
        EXPECT_EQ(snapshot(tree.root()), before);
        EXPECT_EQ(fingerprints(tree, names), prints);
        EXPECT_EQ(list_names(tree.root()), entries);

        RunResult real = run_tool({tree.root()}, answering("y\n"));
        EXPECT_EQ(question(tree.root()) + dry.out, real.out);
        // The bare form ends without the note that names the option.
        EXPECT_EQ(kBanner + dry.err,
                  real.err + (with_failure ? expect::kNestedDefaultsHint : std::string()));
        EXPECT_EQ(dry.status, real.status);
        EXPECT_EQ(dry.status, with_failure ? 255 : 0);
    }
}

// Each finding at its place in the file on disk: 1-based, columns in bytes,
// not moved by an earlier repair on the same line.
TEST(Check, FindingsAtTheirPlaceOnDisk) {
    struct Case {
        const char* name;
        std::string text;
        std::string out; // with P for the file's path
        std::string err;
        int status;
    } cases[] = {
        {"nothing to repair", kUnchanged, "", "", 0},
        {"a template parameter", kChanged, "P:1:11: note: template <typename _Ty> fix\n", "", 1},
        {"two qualifiers on one line", "a rel_ops::b = rel_ops::c;",
         "P:1:3: note: removing 'rel_ops::'\nP:1:16: note: removing 'rel_ops::'\n", "", 1},
        {"a tab is one byte", "\trel_ops::x", "P:1:2: note: removing 'rel_ops::'\n", "", 1},
        {"after CRLF lines", "a\r\nb\r\n  rel_ops::x\r\n", "P:3:3: note: removing 'rel_ops::'\n",
         "", 1},
        {"a loop over two lines, then more on the line below",
         "x;\nfor_each(int\n v, c) f(rel_ops::v);\nrel_ops::y;\n",
         "P:3:10: note: removing 'rel_ops::'\nP:4:1: note: removing 'rel_ops::'\n"
         "P:2:1: note: for_each fix\n",
         "", 1},
        {"a loop after a qualifier on its line", "rel_ops::a; for_each(int v, c) x;",
         "P:1:1: note: removing 'rel_ops::'\nP:1:13: note: for_each fix\n", "", 1},
        {"warnings", "template <unsigned int N> f;\nfor_each(a.b(), f);\n",
         "P:1:24: warning: do not understand template arg list syntax\n"
         "P:2:11: warning: do not understand for_each syntax\n",
         "", 0},
        {"an error after a repair", "template <typename T> f;\n" + kRefused,
         "P:1:11: note: template <typename _Ty> fix\n",
         "P:2:31: error: complicated template syntax\n" + expect::kNestedDefaultsHint, 255},
        {"a text that ends in a default argument", "template <class T = int", "",
         "P:1:24: error: sick template syntax\n", 255},
    };
    for (const Case& c : cases) {
        Scratch tree;
        tree.write("f.h", c.text);
        const std::string path = tree.path("f.h");
        auto with_path = [&](std::string text) {
            for (std::size_t at = 0; (at = text.find("P:", at)) != std::string::npos;
                 at += path.size())
                text.replace(at, 1, path);
            return text;
        };
        EXPECT_TRUE(ran_as(run({"--check", tree.root()}),
                           {c.status, with_path(c.out), with_path(c.err)}, tree.root(),
                           {{"f.h", c.text}}))
            << c.name;
    }
}

// Several failing files: every other file is repaired, the failing ones keep
// every byte, each prints as it would alone, and the list comes at the end.
TEST(KeepGoing, RepairsEveryOtherFileAndListsTheFailures) {
    Scratch tree;
    tree.write("a.h", kChanged);
    tree.write("b.h", kRefused);
    tree.write("c.h", kChanged);
    tree.write("d.h", "template <class T = int");
    tree.write("e.h", kChanged);
    const std::string& fix = kChangedFix;
    EXPECT_TRUE(ran_as(
        run({"-k", tree.root()}, answering("y\n")),
        {255,
         question(tree.root()) + progress(tree.path("a.h"), "27.00 ") + fix +
             progress(tree.path("b.h"), "39.00 ") + progress(tree.path("c.h"), "27.00 ") + fix +
             progress(tree.path("d.h"), "23.00 ") + progress(tree.path("e.h"), "27.00 ") + fix +
             kClosing,
         kBanner + expect::complicated_template(1, 32) + expect::kPatchingFileFailed +
             expect::patching_failed(tree.path("b.h")) + expect::sick_template(1, 25) +
             expect::kPatchingFileFailed + expect::patching_failed(tree.path("d.h")) +
             tree.path("b.h") + ":1:31: error: complicated template syntax\n" + tree.path("d.h") +
             ":1:24: error: sick template syntax\n" + expect::kNestedDefaultsHint},
        tree.root(),
        {{"a.h", kRepaired},
         {"b.h", kRefused},
         {"c.h", kRepaired},
         {"d.h", "template <class T = int"},
         {"e.h", kRepaired}}));
    EXPECT_TRUE(temporaries_in(tree.root()).empty()) << describe_tree(tree.root());

    // The list is the same in every form that lists it, each failure at
    // its place, and the note after it.
    const std::string list = tree.path("b.h") + ":1:31: error: complicated template syntax\n" +
                             tree.path("d.h") + ":1:24: error: sick template syntax\n" +
                             expect::kNestedDefaultsHint;
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"-n", "-k"}, {"--diff", "-k"}, {"--diff", "-k", "-j", "4"}}) {
        std::vector<std::string> args = form;
        args.push_back(tree.root());
        RunResult listed = run_tool(args);
        ASSERT_GE(listed.err.size(), list.size()) << form[0];
        EXPECT_EQ(listed.err.substr(listed.err.size() - list.size()), list) << form[0];
        EXPECT_EQ(listed.status, 255) << form[0];
    }

    // A check that keeps going lists every problem of the tree in one run.
    tree.write("b.h", kRefused);
    EXPECT_TRUE(ran_as(run({"--check", "-k", tree.root()}), {255, "", list}, tree.root()));
}

// --nested-defaults in every form, beside the same form without it, on a
// tree whose first file only the option can read: the whole of each run,
// and the tree after it.
TEST(NestedDefaults, EveryFormWithAndWithoutTheOption) {
    const std::string kQt = "template <typename T, typename Cleanup = QScopedPointerDeleter<T> > "
                            "class QScopedPointer;\n";
    const std::string kQtRepaired = "template <class    T, class    Cleanup = "
                                    "QScopedPointerDeleter<T> > class QScopedPointer;\n";
    Scratch tree;
    const std::string root = tree.path("t");
    const std::string a = tree.path("t/a.h"), b = tree.path("t/b.h");
    const std::string fixes = expect::template_fix(1, 12) + expect::template_fix(1, 24);
    const std::string both =
        progress(a, "90.00 ") + fixes + "\n" + progress(b, "27.00 ") + kChangedFix + kClosing;
    const std::string stop = expect::complicated_template(1, 64) + expect::kPatchingFileFailed +
                             expect::patching_failed(a);
    const std::string listed = a + ":1:63: error: complicated template syntax\n";
    const std::string& hint = expect::kNestedDefaultsHint;
    const std::string diff = "--- a/a.h\n+++ b/a.h\n@@ -1,1 +1,1 @@\n-" + kQt + "+" + kQtRepaired +
                             "--- a/b.h\n+++ b/b.h\n@@ -1,1 +1,1 @@\n-" + kChanged + "+" +
                             kRepaired;
    const std::string notes = a + ":1:11: note: template <typename _Ty> fix\n" + a +
                              ":1:23: note: template <typename _Ty> fix\n";
    const std::string b_note = b + ":1:11: note: template <typename _Ty> fix\n";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int status;
        bool repaired; // both files; else neither
    } cases[] = {
        {{"--nested-defaults", root}, question(root) + both, kBanner, 0, true},
        {{root}, question(root) + progress(a, "90.00 ") + fixes, kBanner + stop, 255, false},
        {{"--nested-defaults", "-y", root}, both, kBanner, 0, true},
        {{"-y", root}, progress(a, "90.00 ") + fixes, kBanner + stop + hint, 255, false},
        {{"--nested-defaults", "-n", root}, both, "", 0, false},
        {{"-n", root}, progress(a, "90.00 ") + fixes, stop + hint, 255, false},
        {{"--nested-defaults", "--diff", root}, diff, "", 0, false},
        {{"--diff", root}, "", stop + hint, 255, false},
        {{"--nested-defaults", "--check", root}, notes + b_note, "", 1, false},
        {{"--check", "-k", root}, notes + b_note, listed + hint, 255, false},
        {{"-k", "--nested-defaults", "-y", "-j", "4", root}, both, kBanner, 0, true},
        {{"-ky", "-j", "4", root},
         progress(a, "90.00 ") + fixes + progress(b, "27.00 ") + kChangedFix + kClosing,
         kBanner + stop + listed + hint,
         255,
         false},
        {{"--nested-defaults", tree.path("missing")},
         "",
         "error: cannot find '" + tree.path("missing") + "'\n",
         255,
         false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += " " + arg;
        SCOPED_TRACE(line);
        // On Windows a diff keeps its LF line ends on stdout, which this
        // reading of stdout in text mode would mark; the diff is applied on
        // POSIX (options_test-posix.cpp).
        if (kDirSep == '\\' && c.out == diff)
            continue;
        remove_tree(root);
        tree.write("t/a.h", kQt);
        tree.write("t/b.h", kChanged);
        const Ran r = run(c.args, answering("y\n"));
        // Without the option, -k -y still repairs the second file.
        const bool b_repaired = c.repaired || c.args[0] == "-ky";
        EXPECT_TRUE(ran_as(
            r, {c.status, c.out, c.err}, root,
            {{"a.h", c.repaired ? kQtRepaired : kQt}, {"b.h", b_repaired ? kRepaired : kChanged}}));
    }
}

// Files that the nested reading would stop with an error, one that passes
// without the option and one that stops at an earlier place: every form with
// the option is the same form without it, less the note; the check's
// positions are those without it.
TEST(NestedDefaults, AFileTheNestedReadingWouldStopIsDoneAsWithoutTheOption) {
    Scratch tree;
    const std::string root = tree.path("t");
    const std::string a = tree.path("t/a.h"), b = tree.path("t/b.h");
    const std::string kPasses = "template <typename T, bool B = (sizeof(T) > 4), bool C = __w < "
                                "std::numeric_limits<T>::digits> struct S {};\n";
    const std::string kStops = "template <typename T, class A = B<C>, class D = e < f; > x;\n";
    const std::vector<std::vector<std::string>> forms = {
        {"--check", "-k"}, {"-n", "-k"}, {"--diff", "-k"}, {"-k", "-y"}, {"-y"}};
    for (const auto& form : forms) {
        std::vector<std::string> plain = form, nested = {"--nested-defaults"};
        plain.push_back(root);
        nested.insert(nested.end(), plain.begin(), plain.end());
        SCOPED_TRACE(form[0] + " " + form.back());
        auto fresh = [&] {
            remove_tree(root);
            tree.write("t/a.h", kPasses);
            tree.write("t/b.h", kStops);
        };
        fresh();
        const RunResult without = run_tool(plain, answering("y\n"));
        const std::map<std::string, std::string> after = snapshot(root);
        const std::string& hint = expect::kNestedDefaultsHint;
        ASSERT_GE(without.err.size(), hint.size());
        ASSERT_EQ(without.err.substr(without.err.size() - hint.size()), hint);
        fresh();
        EXPECT_TRUE(ran_as(
            run(nested, answering("y\n")),
            {without.status, without.out, without.err.substr(0, without.err.size() - hint.size())},
            root, after));
        if (form[0] == "--check") {
            EXPECT_EQ(without.out, a + ":1:11: note: template <typename _Ty> fix\n" + b +
                                       ":1:11: note: template <typename _Ty> fix\n");
            EXPECT_EQ(without.err, b + ":1:34: error: complicated template syntax\n" + hint);
        }
    }
}

} // namespace
