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

// SARIF URIs of the Windows path forms: the full path the system makes of
// a verbatim, a root-relative or a drive-relative path is a file URI; a
// relative one that stays below the folder is relative, its ".." taken away.
TEST(CiWindows, SarifUrisOfEveryPathForm) {
    Scratch tree;
    for (const char* name : {"a/v.h", "a/x.h", "a/y.h", "a/z.h"})
        tree.write(name, kT);
    std::string uri = "file:///";
    for (char c : tree.root())
        uri += c == '\\' ? std::string("/") : c == ' ' ? std::string("%20") : std::string(1, c);
    const std::string root = tree.root();
    ASSERT_EQ(root.substr(1, 2), ":\\");
    const std::string below_drive = root.substr(2); // "\...": from the root of the drive
    struct Case {
        std::string path;
        std::string location;
    } cases[] = {
        {"\\\\?\\" + tree.path("a\\v.h"), "{\"uri\":\"" + uri + "/a/v.h\"}"},
        {below_drive + "\\a\\x.h", "{\"uri\":\"" + uri + "/a/x.h\"}"},
        {root.substr(0, 2) + "a\\y.h", "{\"uri\":\"" + uri + "/a/y.h\"}"},
        {"a\\..\\a\\\\z.h", "{\"uri\":\"a/z.h\",\"uriBaseId\":\"%SRCROOT%\"}"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.cwd = tree.root();
        const RunResult r = run_tool({"--check", "--output-format=sarif", c.path}, options);
        EXPECT_EQ(r.status, 1) << c.path << r.err;
        EXPECT_NE(r.out.find("\"artifactLocation\":" + c.location + ",\"region\""),
                  std::string::npos)
            << c.path << "\n"
            << r.out.substr(r.out.find("\"results\""));
    }
}

} // namespace
