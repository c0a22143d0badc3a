// The options for CI jobs and commit hooks on the real binary: several
// paths, lists of paths, excludes, the findings' formats and their file,
// quiet and listing runs. Each case runs in the scratch tree, with paths
// relative to it, as a hook or a CI job runs.
#include "e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kUnchanged = "int x;\n";
const std::string kChanged = "template <typename T> f();\n";
const std::string kRepaired = "template <class    T> f();\n";
const std::string kNotice = expect::template_fix(1, 12) + "\n";

// A path as the walk joins it: the platform's separator between names.
std::string walked(std::string relative) {
    for (char& c : relative)
        if (c == '/')
            c = kDirSep;
    return relative;
}

std::string note(const std::string& path) {
    return path + ":1:11: note: template <typename _Ty> fix\n";
}

// The findings for machines are bytes as they are, lines ending in LF on
// every system; the harness takes Windows output for text mode and marks a
// bare LF.
std::string lf(std::string text) {
    if (kDirSep != '\\')
        return text;
    std::string marked;
    for (char c : text)
        marked += c == '\n' ? std::string("[LF without CR]\n") : std::string(1, c);
    return marked;
}

std::string github(const std::string& path) {
    return lf("::notice file=" + path +
              ",line=1,col=11,title=srcmend typename-to-class::template <typename _Ty> fix\n");
}

// Lists of paths, written into the tree by the fixture.
const std::map<std::string, std::string> kLists = {
    {"empty.lst", ""},
    {"lf.lst", "a/x.h\nb\n"},
    {"crlf.lst", "a/x.h\r\nb/y.cpp\r\n"},
    {"zero.lst", std::string("a/x.h\0b/y.cpp\0", 14)},
    {"missing.lst", "a/x.h\nnope.h\n"},
};

void build(const Scratch& tree) {
    tree.write("a/gen/g.h", kChanged);
    tree.write("a/ok.cpp", kUnchanged);
    tree.write("a/x.h", kChanged);
    tree.write("b/y.cpp", kChanged);
    tree.write("notes.txt", kChanged);
    tree.write("third/t.h", kChanged);
    for (const auto& [name, bytes] : kLists)
        tree.write(name, bytes);
}

struct Case {
    std::vector<std::string> args;
    std::string input; // standard input
    std::string out;
    std::string err;
    int status;
};

TEST(Ci, CommandLinesOfAChecksOutputAndStatus) {
    const std::string ax = walked("a/x.h"), ag = walked("a/gen/g.h"), by = walked("b/y.cpp");
    const std::string usage = expect::kUsage;
    const auto needs = [&](const std::string& option) {
        return "error: option '" + option + "' needs --check, without --diff or --list\n" + usage;
    };
    const Case cases[] = {
        // Several paths, each walked or taken as a file, in the order given.
        {{"--check", "a", "b"}, "", note(ax) + note(ag) + note(by), "", 1},
        {{"--check", "b", "a/x.h"}, "", note(by) + note("a/x.h"), "", 1},
        // A file named is processed whatever its name.
        {{"--check", "notes.txt"}, "", note("notes.txt"), "", 1},
        {{"--check", "a/ok.cpp", "b"}, "", note(by), "", 1},
        // Every missing path is named before anything is done.
        {{"--check", "a", "nope", "gone.h"},
         "",
         "",
         "error: cannot find 'nope'\nerror: cannot find 'gone.h'\n",
         255},
        // Lists: nothing to do, lines, CRLF, NUL, standard input.
        {{"--check", "--files-from=empty.lst"}, "", "", "", 0},
        {{"--check", "--files-from", "-"}, "", "", "", 0},
        {{"--check", "--files-from=lf.lst"}, "", note("a/x.h") + note(by), "", 1},
        {{"--check", "--files-from=crlf.lst"}, "", note("a/x.h") + note("b/y.cpp"), "", 1},
        {{"--check", "-0", "--files-from=zero.lst"}, "", note("a/x.h") + note("b/y.cpp"), "", 1},
        {{"--check", "--null", "--files-from=-"},
         std::string("b/y.cpp\0", 8),
         note("b/y.cpp"),
         "",
         1},
        {{"--check", "--files-from=-"}, "third\r\n\r\n", note(walked("third/t.h")), "", 1},
        // Paths on the command line come before the list's.
        {{"--check", "--files-from=-", "notes.txt"}, "b\n", note("notes.txt") + note(by), "", 1},
        {{"--check", "--files-from=missing.lst"}, "", "", "error: cannot find 'nope.h'\n", 255},
        // A control byte in a path is shown escaped: the message stays one line.
        {{"--check", "--files-from=-"},
         "a/x.h\rq\r\n",
         "",
         "error: cannot find 'a/x.h\\rq'\n",
         255},
        {{"--check", "a", "x\ty\x01"}, "", "", "error: cannot find 'x\\ty\\x01'\n", 255},
        // A NUL-separated list read as lines would give its first path alone.
        {{"--check", "--files-from=zero.lst"},
         "",
         "",
         "error: the list 'zero.lst' holds a NUL byte: give -0 for a NUL-separated list\n",
         255},
        {{"--check", "--files-from=-", "a/x.h"},
         std::string("a/x.h\nb\0", 9),
         "",
         "error: the list '-' holds a NUL byte: give -0 for a NUL-separated list\n",
         255},
        {{"--check", "--files-from=none.lst"},
         "",
         "",
         "error: cannot read the list 'none.lst'\n",
         255},
        // Excludes: a name, a folder only, an anchored path, '?', '*', "**".
        {{"--check", "--exclude=gen", "a"}, "", note(ax), "", 1},
        {{"--check", "--exclude", "gen/", "a"}, "", note(ax), "", 1},
        {{"--check", "--exclude=x.h/", "a"}, "", note(ax) + note(ag), "", 1},
        {{"--check", "--exclude=/gen", "a"}, "", note(ax), "", 1},
        {{"--check", "--exclude=g?n", "a"}, "", note(ax), "", 1},
        {{"--check", "--exclude=*.h", "a"}, "", "", "", 0},
        {{"--check", "--exclude=gen/*.h", "a"}, "", note(ax), "", 1},
        // Classes as in .gitignore; a '[' that nothing closes is itself.
        {{"--check", "--exclude=[gx]*", "a"}, "", "", "", 0},
        {{"--check", "--exclude=[!g]*.h", "a"}, "", note(ag), "", 1},
        {{"--check", "--exclude=g[a-f]n", "a"}, "", note(ax), "", 1},
        {{"--check", "--exclude=[]x]?h", "--exclude=[^a-z]", "a"}, "", note(ag), "", 1},
        {{"--check", "--exclude=[gx", "a"}, "", note(ax) + note(ag), "", 1},
        // Anchored at the path the walk started from: no match one deeper.
        {{"--check", "--exclude=gen/*.h", "."},
         "",
         note(walked("./a/x.h")) + note(walked("./a/gen/g.h")) + note(walked("./b/y.cpp")) +
             note(walked("./third/t.h")),
         "",
         1},
        {{"--check", "--exclude=**/g.h", "--exclude", "third/**", "."},
         "",
         note(walked("./a/x.h")) + note(walked("./b/y.cpp")),
         "",
         1},
        {{"--check", "--exclude=a/**/g.h", "a", "b"}, "", note(ax) + note(ag) + note(by), "", 1},
        {{"--check", "--exclude=a/**/g.h", "."},
         "",
         note(walked("./a/x.h")) + note(walked("./b/y.cpp")) + note(walked("./third/t.h")),
         "",
         1},
        // A path named on its own is done even if it matches, unless forced.
        {{"--check", "--exclude=*.h", "a/x.h", "third"}, "", note("a/x.h"), "", 1},
        {{"--check", "--force-exclude", "--exclude=*.h", "a/x.h", "b"}, "", note(by), "", 1},
        {{"--check", "--force-exclude", "--exclude=third", "third", "b"}, "", note(by), "", 1},
        {{"--check", "--force-exclude", "--exclude=a", "--files-from=lf.lst"}, "", note(by), "", 1},
        // "a//gen" names what "a/gen" names.
        {{"--check", "--force-exclude", "--exclude=/a/gen", "a//gen/g.h", "b"},
         "",
         note(by),
         "",
         1},
        {{"--check", "--force-exclude", "--exclude=a/*/g.h", "a//gen//g.h", "b"},
         "",
         note(by),
         "",
         1},
        // The formats a machine reads; the status stays the check's.
        {{"--check", "--output-format=github", "a/x.h", "b"},
         "",
         github("a/x.h") + github(by),
         "",
         1},
        {{"--check", "--output-format", "github", "a/ok.cpp"}, "", "", "", 0},
        {{"--check", "--output-format=json", "a/ok.cpp"}, "", lf("[]\n"), "", 0},
        {{"--check", "--output-format=text", "a/x.h"}, "", note("a/x.h"), "", 1},
        // An empty list still makes a whole document.
        {{"--check", "--output-format=json", "--files-from=empty.lst"}, "", lf("[]\n"), "", 0},
        {{"--check", "--output-format=github", "--files-from=-"}, "", "", "", 0},
        // "-o -" is standard output.
        {{"--check", "-o", "-", "--output-format=github", "a/x.h"}, "", github("a/x.h"), "", 1},
        {{"--check", "--output=-", "a/x.h"}, "", note("a/x.h"), "", 1},
        // The findings' formats and file belong to --check alone: a diff, the
        // question or the list would share the document.
        {{"--diff", "--output-format=json", "a"}, "", "", needs("--output-format=json"), 255},
        {{"-n", "--output-format", "sarif", "a"}, "", "", needs("--output-format"), 255},
        {{"-y", "-k", "--output-format=github", "a"}, "", "", needs("--output-format=github"), 255},
        {{"--output-format=json", "a"}, "y\n", "", needs("--output-format=json"), 255},
        {{"--check", "-l", "--output-format=json", "a"},
         "",
         "",
         needs("--output-format=json"),
         255},
        {{"--check", "--diff", "-o", "f.txt", "a"}, "", "", needs("-o"), 255},
        {{"--diff", "-o", "f.txt", "a"}, "", "", needs("-o"), 255},
        {{"-n", "-of.txt", "a"}, "", "", needs("-of.txt"), 255},
        {{"--check", "-l", "--output=f.txt", "a"}, "", "", needs("--output=f.txt"), 255},
        {{"-y", "-k", "-o", "f.txt", "a"}, "", "", needs("-o"), 255},
        {{"-y", "-o", "-", "a"}, "", "", needs("-o"), 255},
        {{"--check", "--output-format=xml", "a"},
         "",
         "",
         "error: option '--output-format=xml' needs text, json, sarif or github\n" + usage,
         255},
        {{"--check", "--files-from"},
         "",
         "",
         "error: option '--files-from' needs a value\n" + usage,
         255},
        {{"--check", "-o"}, "", "", "error: option '-o' needs a value\n" + usage, 255},
        // -l: the files that would change, and nothing else.
        {{"--check", "-l", "a", "b"}, "", ax + "\n" + ag + "\n" + by + "\n", "", 1},
        {{"--check", "--list", "a/ok.cpp"}, "", "", "", 0},
        // -q: no progress lines; the notices stay.
        {{"-n", "-q", "a/x.h", "a/ok.cpp"}, "", kNotice + kClosing, "", 0},
        {{"-n", "a/x.h"}, "", progress("a/x.h", "27.00 ") + kNotice + kClosing, "", 0},
    };
    for (const Case& c : cases) {
        Scratch tree;
        build(tree);
        std::string line;
        for (const std::string& arg : c.args)
            line += " " + arg;
        RunOptions options = answering(c.input);
        options.cwd = tree.root();
        EXPECT_TRUE(ran_as(run(c.args, options), {c.status, c.out, c.err}, tree.root()));
        EXPECT_EQ(read_file(tree.path("a/x.h")), kChanged) << line;
        const std::vector<std::string> names = list_names(tree.root());
        EXPECT_EQ(std::count(names.begin(), names.end(), "f.txt"), 0) << line;
    }
}

// Runs that write: the banner and the question name every path; -l and -q
// shorten what a hook shows.
TEST(Ci, RunsThatWriteNameEveryPath) {
    const std::string by = walked("b/y.cpp");
    const std::string refused = "no ... ok, nevermind\n";
    struct WriteCase {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::string err;
        bool repaired; // a/x.h and b/y.cpp
    } cases[] = {
        {{"-q", "b", "a/x.h"},
         "y\n",
         "are you sure you want to patch files in 'b', 'a/x.h'? [y/n]\n" + kNotice + kNotice +
             kClosing,
         kBanner + "The paths: 'b', 'a/x.h'\n",
         true},
        {{"-y", "-l", "b", "a/x.h", "a/ok.cpp"},
         "",
         by + "\na/x.h\n",
         kBanner + "The paths: 'b', 'a/x.h', 'a/ok.cpp'\n",
         true},
        // A list on standard input leaves no answer to read: that refuses.
        {{"--files-from=-", "-q"},
         "a/x.h\nb/y.cpp\n",
         "are you sure you want to patch files in 'a/x.h', 'b/y.cpp'? [y/n]\n" + refused,
         kBanner + "The paths: 'a/x.h', 'b/y.cpp'\n",
         false},
        // One path: the question and the banner as ever.
        {{"-q", "--files-from=-", "-y"}, "b/y.cpp\n", kNotice + kClosing, kBanner, false},
    };
    for (const WriteCase& c : cases) {
        Scratch tree;
        build(tree);
        std::string line;
        for (const std::string& arg : c.args)
            line += " " + arg;
        RunOptions options = answering(c.input);
        options.cwd = tree.root();
        EXPECT_TRUE(ran_as(run(c.args, options), {0, c.out, c.err}, tree.root()));
        EXPECT_EQ(read_file(tree.path("a/x.h")), c.repaired ? kRepaired : kChanged) << line;
        EXPECT_EQ(read_file(tree.path("b/y.cpp")),
                  c.repaired || c.input == "b/y.cpp\n" ? kRepaired : kChanged)
            << line;
        EXPECT_EQ(read_file(tree.path("third/t.h")), kChanged) << line;
    }
}

// -o: the findings go to the file, stdout stays empty, errors stay on
// stderr; a file that cannot be made fails before anything is done.
TEST(Ci, OutputFileTakesTheFindings) {
    Scratch tree;
    build(tree);
    tree.write("bad/r.h", "template <class T, class A = X<T> > v;\n");
    RunOptions options;
    options.cwd = tree.root();
    EXPECT_TRUE(ran_as(run({"--check", "-k", "-o", "found.txt", "a/x.h", "bad"}, options),
                       {255, "", walked("bad/r.h") + ":1:31: error: complicated template syntax\n"},
                       tree.root()));
    EXPECT_EQ(read_file(tree.path("found.txt")), note("a/x.h"));

    EXPECT_TRUE(
        ran_as(run({"--check", "--output=found.json", "--output-format=json", "a/ok.cpp"}, options),
               {0, "", ""}, tree.root()));
    EXPECT_EQ(read_file(tree.path("found.json")), "[]\n");

    // An empty list makes the file and its whole document.
    EXPECT_TRUE(ran_as(
        run({"--check", "--files-from=empty.lst", "-o", "e.json", "--output-format=json"}, options),
        {0, "", ""}, tree.root()));
    EXPECT_EQ(read_file(tree.path("e.json")), "[]\n");

    EXPECT_TRUE(ran_as(run({"--check", "-o", walked("nodir/found.txt"), "a/x.h"}, options),
                       {255, "", "error: cannot write '" + walked("nodir/found.txt") + "'\n"},
                       tree.root()));
}

// -o's file is never read as a source, whether a walk or a list reaches
// it: it would hold the findings written so far (more than a buffer's worth
// here), and they would be found again.
TEST(Ci, OutputFileIsNeverASource) {
    Scratch tree;
    constexpr int kFiles = 200;
    for (int i = 0; i < kFiles; ++i)
        tree.write("t/f" + std::to_string(1000 + i) + ".h", kChanged);
    tree.write("t/out.h", kChanged);
    RunOptions options = answering("t\n" + walked("t/out.h") + "\n");
    options.cwd = tree.root();
    const RunResult r = run_tool({"--check", "-o", walked("t/out.h"), "--files-from=-"}, options);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 1);
    const std::string found = read_file(tree.path("t/out.h"));
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), kFiles);
    EXPECT_EQ(found.find("out.h"), std::string::npos) << found.substr(0, 200);
    EXPECT_EQ(found.substr(0, found.find('\n') + 1), note(walked("t/f1000.h")));
}

} // namespace
