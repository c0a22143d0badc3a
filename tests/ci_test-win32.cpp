// Windows: lists in UTF-8 with names no code page spells, excludes with '\'
// and any letter case, several paths.
#include "e2e.h"
#include "support/scratch-win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

const char kT[] = "template <typename T> int f();";
const char kFixedT[] = "template <class    T> int f();";
const std::string kMacronA = "\xc4\x81"; // U+0101: no code page 1252 letter

// The names are UTF-8 in the list as on the command line; each opens the
// file of exactly that name, and prints in the code page.
TEST(CiWindows, Utf8ListReachesTheExactFiles) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "the expected output is in code page 1252";
    Scratch tree;
    const std::string macron = tree.path("d/" + kMacronA + ".h");
    const std::string acute = tree.path("d/\xc3\xa9.h");
    make_dirs(tree.path("d"));
    write_exact(macron, kT);
    write_exact(acute, kT);
    write_exact(tree.path("d/a.h"), kT); // the lookalike of the first name
    tree.write("list.txt", "\xef\xbb\xbf" + macron + "\r\n" + acute + "\r\n");
    EXPECT_TRUE(ran_as(run({"--check", "-l", "--files-from=" + tree.path("list.txt")}),
                       {1, tree.path("d/?.h") + "\n" + tree.path("d/\xe9.h") + "\n", ""},
                       tree.root()));
    const std::string fix = expect::template_fix(1, 12) + "\n";
    EXPECT_TRUE(ran_as(
        run({"-y", "-q", "--files-from", tree.path("list.txt")}),
        {0, fix + fix + kClosing,
         kBanner + "The paths: '" + tree.path("d/?.h") + "', '" + tree.path("d/\xe9.h") + "'\n"},
        tree.root()));
    EXPECT_EQ(read_exact(macron), kFixedT);
    EXPECT_EQ(read_exact(acute), kFixedT);
    EXPECT_EQ(read_exact(tree.path("d/a.h")), kT);
}

TEST(CiWindows, ExcludesMatchEitherSlashAndAnyCase) {
    Scratch tree;
    tree.write("a/gen/g.h", kT);
    tree.write("a/x.h", kT);
    tree.write("b/y.cpp", kT);
    const std::string x = tree.path("a/x.h"), g = tree.path("a/gen/g.h");
    const std::string y = tree.path("b/y.cpp");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--exclude=a\\gen", tree.root()}, x + "\n" + y + "\n"},
        {{"--exclude=A/GEN/", tree.root()}, x + "\n" + y + "\n"},
        {{"--exclude=**\\*.CPP", tree.root()}, x + "\n" + g + "\n"},
        // Several paths in order; a named file with '/' matches a '\' pattern.
        {{tree.path("b"), tree.path("a")}, y + "\n" + x + "\n" + g + "\n"},
        {{"--force-exclude", "--exclude=B\\*", "b/y.cpp", tree.path("a/x.h")}, x + "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--check", "-l"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.cwd = tree.root();
        EXPECT_TRUE(ran_as(run(args, options), {1, c.out, ""}, tree.root()));
    }
}

} // namespace
