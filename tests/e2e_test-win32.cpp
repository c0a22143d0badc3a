// End-to-end cases only Windows has: files locked by another program, drive
// letters, names only the wide functions spell exactly, long paths.
#include "e2e.h"
#include "support/scratch-win32.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

// Opened here without sharing: the tool cannot read it while the test runs.
class HeldFile {
  public:
    HeldFile(const std::string& path, DWORD share)
        : handle_(
              CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() {
        if (held())
            CloseHandle(handle_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

TEST(Failures, FileLockedByAnotherProgramEndsTheRun) {
    Scratch tree;
    tree.write("a.h", "a");
    tree.write("b.h", "b");
    tree.write("c.h", "template<typename T> x;");
    HeldFile lock(tree.path("b.h"), 0);
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(ran_as(run({tree.root()}, answering("y")),
                       {255, question(tree.root()) + progress(tree.path("a.h"), "1.00 "),
                        failure(expect::kReadingFailed, tree.path("b.h"))},
                       tree.root()));
    // No snapshot of the tree while b.h is held: it cannot be read.
    EXPECT_EQ(read_file(tree.path("c.h")), "template<typename T> x;");
}

// The root is used as typed: a drive letter in either case, never rewritten.
TEST(Walk, DriveLetterStaysAsTyped) {
    Scratch tree;
    tree.write("qt/a.h", "a");
    std::string root = tree.path("qt");
    ASSERT_EQ(root[1], ':') << root;
    for (int (*change)(int) : {::tolower, ::toupper}) {
        std::string typed = root;
        typed[0] = static_cast<char>(change(typed[0]));
        EXPECT_TRUE(ran_as(
            run({typed}, answering("y")),
            {0, question(typed) + progress(typed + "\\a.h", "1.00 ") + kClosing, kBanner}, root));
    }
}

// Names with characters the ANSI code page (1252 here) cannot spell. The
// ANSI functions give lookalikes for them: U+FF3C fullwidth reverse solidus
// becomes '\\', U+0101 becomes 'a', fullwidth letters become ASCII. The tool
// must open exactly the names it listed and print '?' for what it cannot
// spell.
const std::string kWideSlash = "\xef\xbc\xbc";                       // U+FF3C
const std::string kMacronA = "\xc4\x81";                             // U+0101
const std::string kWideSrc = "\xef\xbd\x93\xef\xbd\x92\xef\xbd\x83"; // fullwidth "src"
const std::string kCyrillicPe = "\xd0\xbf";                          // U+043F
const char kT[] = "template <typename T> int f();";
const char kFixedT[] = "template <class    T> int f();";
const std::string kFixT = "\npatch: template <typename _Ty> fix (ln 1. col 12)";

bool ansi_is_1252() {
    return GetACP() == 1252;
}

// A drive alone ("Z:") is that drive's current folder, as the system takes
// it, never the drive's root: its names are "Z:NAME". In either case, in the
// bare form and with options.
TEST(Walk, ADriveAloneIsItsCurrentFolder) {
    Scratch scratch;
    write_exact(scratch.path("in/a.h"), kT);
    write_exact(scratch.path("beside.h"), kT);
    ASSERT_EQ(scratch.root()[1], ':') << scratch.root();
    for (int (*change)(int) : {::tolower, ::toupper}) {
        const std::string drive = {static_cast<char>(change(scratch.root()[0])), ':'};
        RunOptions options = answering("y");
        options.cwd = scratch.path("in");
        RunResult dry = run_tool({"-n", drive}, options);
        // A walk of the drive's root would repair what it finds there.
        ASSERT_EQ(dry.out, progress(drive + "a.h", "30.00 ") + kFixT + "\n" + kClosing) << drive;
        EXPECT_EQ(dry.err, "") << drive;
        EXPECT_EQ(dry.status, 0) << drive;
        write_exact(scratch.path("in/a.h"), kT);
        RunResult r = run_tool({drive}, options);
        EXPECT_EQ(r.out,
                  question(drive) + progress(drive + "a.h", "30.00 ") + kFixT + "\n" + kClosing)
            << drive;
        EXPECT_EQ(r.err, kBanner) << drive;
        EXPECT_EQ(r.status, 0) << drive;
        EXPECT_EQ(read_exact(scratch.path("in/a.h")), kFixedT) << drive;
        EXPECT_EQ(read_exact(scratch.path("beside.h")), kT) << drive;
        write_exact(scratch.path("in/a.h"), kT);
    }
}

// A name leaves the tree when it is taken for its lookalike: the file
// "..\..\outside\victim.h" two folders up, a folder "..\outside" beside the
// root, a folder "x\.." that is the root again.
TEST(ExactNames, NoNameLeadsOutOfTheTree) {
    if (!ansi_is_1252())
        GTEST_SKIP() << "the expected output is in code page 1252";
    const std::string up = ".." + kWideSlash;
    struct Case {
        const char* what;
        std::string inside;  // below root, holding kT
        std::string outside; // what its lookalike names, holding kT
        std::string shown;   // as the tool prints it, below root
    } cases[] = {
        {"file", "inner/" + up + up + "outside" + kWideSlash + "victim.h", "outside/victim.h",
         "\\inner\\..?..?outside?victim.h"},
        {"folder", up + "outside/v.h", "outside/v.h", "\\..?outside\\v.h"},
        {"folder that loops", "x" + kWideSlash + "../v.h", "v.h", "\\x?..\\v.h"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        std::string root = scratch.path("root");
        make_dirs(root);
        std::string inside = scratch.path("root/" + c.inside);
        make_dirs(inside.substr(0, inside.rfind('\\')));
        write_exact(inside, kT);
        std::string outside = c.outside == "v.h" ? root + "\\v.h" : scratch.path(c.outside);
        make_dirs(outside.substr(0, outside.rfind('\\')));
        write_file(outside, kT);
        std::string outside_print = file_fingerprint(outside);
        const Ran r = run({root}, answering("y"));
        std::string expected = question(root);
        if (c.outside == "v.h") // inside the root itself: listed first here
            expected += progress(root + "\\v.h", "30.00 ") + kFixT + "\n";
        expected += progress(root + c.shown, "30.00 ") + kFixT + "\n" + kClosing;
        EXPECT_TRUE(ran_as(r, {0, expected, kBanner}, scratch.root())) << c.what;
        EXPECT_EQ(read_exact(inside), kFixedT) << c.what;
        if (c.outside != "v.h") {
            EXPECT_EQ(read_file(outside), kT) << c.what;
            EXPECT_EQ(file_fingerprint(outside), outside_print) << c.what;
        }
    }
}

// A listed name holding '\\' (Wine lists the Unix name as it is) would lead
// out of the tree or back into it once joined to its folder's path, and one
// holding '*', '?', '"', '<', '>', '|' or ':' would be a pattern or name a
// stream: the walk stops there, as when a listing fails, and nothing beyond
// it is read.
TEST(ExactNames, ANameNoWindowsNameHoldsEndsTheWalk) {
    struct Case {
        const char* what;
        std::string file;      // below the scratch folder, holding kT
        std::string renamed;   // the file or a folder above it, renamed to `unix_name`
        std::string unix_name; // as the build machine spells it
        std::string before;    // below root, listed and repaired first; empty for none
    } cases[] = {
        {"file", "root/inner/victim.h", "root/inner/victim.h", "..\\..\\outside\\victim.h", ""},
        {"folder that loops", "root/x/v.h", "root/x", "x\\..", "v.h"},
        // A wildcard or stream name joined: a pattern, or a name of nothing.
        {"folder *", "root/d/in.h", "root/d", "d*", ""},
        {"folder ?", "root/f/in.h", "root/f", "f?", ""},
        {"folder \" < > | :", "root/g/in.h", "root/g", "g\"<>|:", ""},
        {"file *", "root/w.h", "root/w.h", "w*.h", ""},
        {"file :", "root/s.h", "root/s.h", "s.h:t.h", ""},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        std::string root = scratch.path("root");
        write_exact(scratch.path(c.file), kT);
        write_exact(scratch.path("outside/victim.h"), kT);
        std::string outside_print = file_fingerprint(scratch.path("outside/victim.h"));
        if (!rename_as_unix(scratch.path(c.renamed), c.unix_name))
            GTEST_SKIP() << "names with '\\' are made under Wine only";
        // The plain walk and the one that lists ahead.
        for (const char* jobs : {"1", "4"}) {
            std::string expected = question(root);
            if (!c.before.empty()) {
                write_exact(scratch.path("root/" + c.before), kT);
                expected += progress(root + "\\" + c.before, "30.00 ") + kFixT + "\n";
            }
            EXPECT_TRUE(ran_as(run({"-j", jobs, root}, answering("y")),
                               {255, expected, kBanner + expect::traversing_failed(root)},
                               scratch.root()))
                << c.what;
            if (!c.before.empty()) {
                EXPECT_EQ(read_exact(scratch.path("root/" + c.before)), kFixedT) << c.what << jobs;
            }
            EXPECT_EQ(read_exact(scratch.path("outside/victim.h")), kT) << c.what << jobs;
            EXPECT_EQ(file_fingerprint(scratch.path("outside/victim.h")), outside_print)
                << c.what << jobs;
        }
    }
}

// Names the plain form takes for devices (the base name before the first
// dot, trailing spaces aside, in either case) are files like any other.
TEST(ExactNames, DeviceNamesAreFilesInTheTree) {
    std::vector<std::pair<std::string, std::string>> names = {
        {"aux.cpp", "aux.cpp"},
        {"CON.h", "CON.h"},
        {"nul.c", "nul.c"},
        {"COM1.hpp", "COM1.hpp"},
        {"prn.h", "prn.h"},
        {"lpt1.cxx", "lpt1.cxx"},
        {"Aux .h", "Aux .h"},
        {"con.tab.h", "con.tab.h"},
        {"COM9.h", "COM9.h"},
        {"lpt0.h", "lpt0.h"},
        {"nul/in.h", "nul\\in.h"},
        {"conin$.h", "conin$.h"},
        {"CONOUT$.h", "CONOUT$.h"},
        {"CoNiN$ .c", "CoNiN$ .c"},
        {"conout$.tab.cpp", "conout$.tab.cpp"}};
    if (ansi_is_1252()) // U+00B9 superscript one, 0xB9 in 1252
        names.push_back({"com\xc2\xb9.h", "com\xb9.h"});
    for (const auto& [name, shown] : names) {
        Scratch tree;
        write_exact(tree.path(name), kT);
        EXPECT_TRUE(ran_as(run({tree.root()}, answering("y")),
                           {0,
                            question(tree.root()) + progress(tree.root() + "\\" + shown, "30.00 ") +
                                kFixT + "\n" + kClosing,
                            kBanner},
                           tree.root()));
        EXPECT_EQ(read_exact(tree.path(name)), kFixedT) << name;
    }
}

// However the root is typed (plain, "\\?\", "\\.\", relative, relative to a
// drive's current folder), the names below it are the exact ones: "top."
// is not "top", "dir." is not "dir".
TEST(ExactNames, EveryFormOfTheRootKeepsItsNamesExact) {
    Scratch scratch;
    const std::string top = scratch.path("top.");
    const std::string drive = scratch.root().substr(0, 2);
    ASSERT_EQ(drive[1], ':') << scratch.root();
    struct Case {
        std::string typed;
        std::string cwd;
    } cases[] = {
        {top, ""},
        {"\\\\?\\" + top, ""},
        {"\\\\.\\" + top, ""},
        {"top.", scratch.root()},
        {drive + "top.", scratch.root()},
    };
    write_exact(scratch.path("top/dir/in.h"), kT);
    const std::string lookalike = file_fingerprint(scratch.path("top/dir/in.h"));
    for (const Case& c : cases) {
        write_exact(scratch.path("top./dir/in.h"), "template <typename A> int a();");
        write_exact(scratch.path("top./dir./in.h"), "template <typename B> int b();");
        RunOptions options = answering("y");
        options.cwd = c.cwd;
        // Listed "dir" first, then "dir.".
        EXPECT_TRUE(
            ran_as(run({c.typed}, options),
                   {0,
                    question(c.typed) + progress(c.typed + "\\dir\\in.h", "30.00 ") + kFixT + "\n" +
                        progress(c.typed + "\\dir.\\in.h", "30.00 ") + kFixT + "\n" + kClosing,
                    kBanner},
                   scratch.root()));
        EXPECT_EQ(read_exact(scratch.path("top./dir/in.h")), "template <class    A> int a();")
            << c.typed;
        EXPECT_EQ(read_exact(scratch.path("top./dir./in.h")), "template <class    B> int b();")
            << c.typed;
        EXPECT_EQ(file_fingerprint(scratch.path("top/dir/in.h")), lookalike) << c.typed;
        // The forms with options find the same root (repaired by now).
        EXPECT_TRUE(ran_as(run({"-n", c.typed}, options),
                           {0,
                            progress(c.typed + "\\dir\\in.h", "30.00 ") +
                                progress(c.typed + "\\dir.\\in.h", "30.00 ") + kClosing,
                            ""},
                           scratch.root()));
    }
}

// Wine gives a link to a file no link attribute, and a final path without
// the trailing dots of its target's names: such a link's target cannot be
// confirmed, so it gets the opening error rather than being replaced by a
// file of its own.
TEST(ExactNames, ALinkWhoseTargetCannotBeConfirmedIsLeftAsItIs) {
    if (!under_wine())
        GTEST_SKIP() << "Windows gives the target's exact final path";
    Scratch scratch;
    write_exact(scratch.path("dir./real.h"), kT);
    write_exact(scratch.path("dir/real.h"), "int unrelated;");
    scratch.mkdir("tree");
    if (!make_link("../dir./real.h", scratch.path("tree/link.h")))
        GTEST_SKIP() << "no symbolic links here";
    const std::string link = scratch.path("tree/link.h");
    EXPECT_TRUE(
        ran_as(run({scratch.path("tree")}, answering("y")),
               {255, question(scratch.path("tree")) + progress(link, "30.00 ") + kFixT + "\n",
                failure(expect::kOpeningFailed, link)},
               scratch.root()));
    EXPECT_EQ(read_exact(scratch.path("dir./real.h")), kT);
    EXPECT_EQ(read_exact(scratch.path("dir/real.h")), "int unrelated;");
    EXPECT_EQ(read_exact(link), kT); // still read through the link
    EXPECT_TRUE(temporaries_in(scratch.path("tree")).empty()) << describe_tree(scratch.root());
}

// "a.h" and "\u0101.h" are two files: each is read once, each gets its own
// repair. A name the code page spells prints in its bytes ("\xe9" is e
// acute in 1252), as the ANSI functions would have given it.
TEST(ExactNames, EveryEntryIsHandledOnceAndPrintsInTheCodePage) {
    if (!ansi_is_1252())
        GTEST_SKIP() << "the expected output is in code page 1252";
    Scratch tree;
    write_exact(tree.path("a.h"), "template <typename A> int a();");
    write_exact(tree.path(kMacronA + ".h"), "template <typename B> int b();");
    write_exact(tree.path("\xc3\xa9.h"), "template <typename C> int c();");
    // Wine lists in code point order.
    EXPECT_TRUE(ran_as(run({tree.root()}, answering("y")),
                       {0,
                        question(tree.root()) + progress(tree.path("a.h"), "30.00 ") + kFixT +
                            "\n" + progress(tree.path("\xe9.h"), "30.00 ") + kFixT + "\n" +
                            progress(tree.path("?.h"), "30.00 ") + kFixT + "\n" + kClosing,
                        kBanner},
                       tree.root()));
    EXPECT_EQ(read_exact(tree.path("a.h")), "template <class    A> int a();");
    EXPECT_EQ(read_exact(tree.path(kMacronA + ".h")), "template <class    B> int b();");
    EXPECT_EQ(read_exact(tree.path("\xc3\xa9.h")), "template <class    C> int c();");
}

// A link's own target is the file replaced, even when a folder on the way
// has a name the code page cannot spell; "src/real.h", the lookalike of the
// fullwidth folder's file, is never touched.
TEST(ExactNames, ALinkReplacesItsOwnTarget) {
    for (const std::string& folder : {kWideSrc, kCyrillicPe}) {
        Scratch scratch;
        write_exact(scratch.path(folder + "/real.h"), kT);
        // make_dirs does not take the name: the folder comes first.
        scratch.write("src/real.h", "int unrelated;");
        scratch.mkdir("tree");
        if (!make_link("../" + folder + "/real.h", scratch.path("tree/link.h")))
            GTEST_SKIP() << "no symbolic links here";
        std::string unrelated = file_fingerprint(scratch.path("src/real.h"));
        const Ran r = run({scratch.path("tree")}, answering("y"));
        EXPECT_TRUE(
            ran_as(r,
                   {0,
                    question(scratch.path("tree")) +
                        progress(scratch.path("tree/link.h"), "30.00 ") + kFixT + "\n" + kClosing,
                    kBanner},
                   scratch.root()))
            << folder;
        EXPECT_EQ(read_exact(scratch.path(folder + "/real.h")), kFixedT) << folder;
        EXPECT_EQ(read_file(scratch.path("src/real.h")), "int unrelated;") << folder;
        EXPECT_EQ(file_fingerprint(scratch.path("src/real.h")), unrelated) << folder;
        // Read through the link: the target's text, so the link was not replaced.
        EXPECT_EQ(read_exact(scratch.path("tree/link.h")), kFixedT) << folder;
    }
}

// The root is taken as typed: the fullwidth folder, not its ASCII lookalike,
// and the same when typed as its short (8.3) name.
TEST(ExactNames, TheRootIsNotTakenForItsLookalike) {
    Scratch scratch;
    write_exact(scratch.path(kWideSrc + "/real.h"), kT);
    scratch.write("src/real.h", kT);
    std::string root = scratch.path(kWideSrc);
    std::vector<std::string> roots = {root};
    wchar_t short_name[MAX_PATH];
    DWORD length = GetShortPathNameW(to_wide(root).c_str(), short_name, MAX_PATH);
    if (length > 0 && length < MAX_PATH && to_utf8(short_name) != root)
        roots.push_back(to_utf8(short_name));
    for (const std::string& typed : roots) {
        write_exact(scratch.path(kWideSrc + "/real.h"), kT);
        const Ran r = run({typed}, answering("y"));
        // The printed root is the typed one, the fullwidth name in the code
        // page ('?' in 1252) or the short name.
        const std::string shown = ansi_is_1252() && typed == root ? scratch.path("\?\?\?") : typed;
        if (ansi_is_1252() || typed != root)
            EXPECT_TRUE(ran_as(
                r,
                {0,
                 question(shown) + progress(shown + "\\real.h", "30.00 ") + kFixT + "\n" + kClosing,
                 kBanner},
                scratch.root()));
        else
            EXPECT_EQ(r.status, 0) << typed;
        EXPECT_EQ(read_exact(scratch.path(kWideSrc + "/real.h")), kFixedT) << typed;
        EXPECT_EQ(read_file(scratch.path("src/real.h")), kT) << typed;
    }
}

// Paths around and beyond MAX_PATH (260) are read and written; the printed
// path is the one typed plus the names below it.
TEST(LongPaths, AreReadAndWrittenAsTyped) {
    for (std::size_t total : {241u, 242u, 259u, 260u, 261u, 300u, 600u}) {
        Scratch tree;
        // Folders of 50 characters, then a file name that makes up the rest.
        std::string relative;
        const std::string folder(50, 'd');
        while (tree.root().size() + 1 + relative.size() + folder.size() + 1 + 10 < total)
            relative += folder + "/";
        std::size_t name_length = total - tree.root().size() - 1 - relative.size();
        ASSERT_GE(name_length, 3u);
        std::string name = std::string(name_length - 2, 'f') + ".h";
        std::string path = tree.path(relative + name);
        ASSERT_EQ(path.size(), total);
        make_dirs(path.substr(0, path.rfind('\\')));
        write_exact(path, kT);
        EXPECT_TRUE(
            ran_as(run({tree.root()}, answering("y")),
                   {0, question(tree.root()) + progress(path, "30.00 ") + kFixT + "\n" + kClosing,
                    kBanner},
                   tree.root()))
            << total;
        EXPECT_EQ(read_exact(path), kFixedT) << total;
        EXPECT_TRUE(temporaries_in(path.substr(0, path.rfind('\\'))).empty()) << total;
    }
}

// In a double-byte code page (932) the second byte of a character can be
// 0x5C, the byte of '\\': a folder whose name ends in such a character is
// listed all the same, and its sibling is not read in its place. Runs where
// the code page is 932 (the suite's DoubleByte run).
TEST(DoubleByte, AFolderEndingInASecondByteOf5CIsListed) {
    if (GetACP() != 932)
        GTEST_SKIP() << "needs code page 932, not " << GetACP();
    const std::string kHyo = "\xe8\xa1\xa8"; // U+8868, 0x95 0x5C in 932
    Scratch tree;
    write_exact(tree.path(kHyo + "/x.h"), "template <typename X> int x();");
    write_exact(tree.path(kHyo + ".h"), "template <typename Y> int y();");
    const Ran r = run({tree.root()}, answering("y"));
    const std::string shown = "\x95\x5c"; // the same bytes as the ANSI functions give
    std::string out = question(tree.root());
    // The root's own file first, then the folder's.
    out += progress(tree.path(shown + ".h"), "30.00 ") + kFixT + "\n";
    out += progress(tree.root() + "\\" + shown + "\\x.h", "30.00 ") + kFixT + "\n";
    out += kClosing;
    EXPECT_TRUE(ran_as(r, {0, out, kBanner}, tree.root()));
    EXPECT_EQ(read_exact(tree.path(kHyo + "/x.h")), "template <class    X> int x();");
    EXPECT_EQ(read_exact(tree.path(kHyo + ".h")), "template <class    Y> int y();");
}

} // namespace
