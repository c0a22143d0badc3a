// The real binary on real trees: stdout, stderr, exit status and file bytes.
#include "e2e.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::string start(const std::string& root) {
    return question(root);
}

TEST(Usage, WrongArgumentCount) {
    Scratch tree;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}})
        EXPECT_TRUE(ran_as(run(args, answering("y\n")), {255, "", expect::kUsage}, tree.root()));
}

TEST(Answer, RefusalsLeaveTheTreeAlone) {
    Scratch tree;
    tree.write("a.h", "template <typename T> f();");
    auto before = snapshot(tree.root());
    for (const char* answer : {"n\n", "\n", "", "N", "x", "ny"})
        EXPECT_TRUE(ran_as(run({tree.root()}, answering(answer)),
                           {0, start(tree.root()) + expect::kRefusal, kBanner}, tree.root(),
                           before));
}

TEST(Answer, EveryAcceptingForm) {
    for (const char* answer : {"y", "Y\n", "yes\n", "Yes please"}) {
        Scratch tree;
        tree.write("a.h", "int a;\n");
        EXPECT_TRUE(ran_as(
            run({tree.root()}, answering(answer)),
            {0, start(tree.root()) + progress(tree.path("a.h"), "7.00 ") + kClosing, kBanner},
            tree.root()));
    }
}

TEST(Walk, ProgressForSelectedFilesOnlyInWalkOrder) {
    Scratch tree;
    tree.write("qt/4.3.4/src/makefile", "all:\n");
    tree.write("qt/4.3.4/src/core/.h", "");
    tree.write("qt/4.3.4/src/core/a.H", "a");
    tree.write("qt/4.3.4/src/core/b.Cpp", "bb");
    tree.write("qt/4.3.4/src/core/c.h.orig", "");
    tree.write("qt/4.3.4/src/core/notes.txt", "");
    tree.write("qt/4.3.4/src/gui/w.MOC", std::string(1001, 'w'));
    tree.write("qt/4.3.4/top.cc", "");
    std::string root = tree.path("qt/4.3.4");
    auto before = snapshot(tree.root());
    std::string unchanged_before = file_fingerprint(tree.path("qt/4.3.4/src/core/a.H"));

    const Ran r = run({root}, answering("y\n"));
    std::string core = tree.path("qt/4.3.4/src/core/");
    EXPECT_TRUE(ran_as(r,
                       {0,
                        start(root) + progress(tree.path("qt/4.3.4/top.cc"), "0.00 ") +
                            progress(core + ".h", "0.00 ") + progress(core + "a.H", "1.00 ") +
                            progress(core + "b.Cpp", "2.00 ") +
                            progress(tree.path("qt/4.3.4/src/gui/w.MOC"), "0.98 k") + kClosing,
                        kBanner},
                       tree.root(), before));
    // A file no repair changes is never opened for writing: same file, same
    // times.
    EXPECT_EQ(file_fingerprint(tree.path("qt/4.3.4/src/core/a.H")), unchanged_before);
}

TEST(Walk, MissingRootEndsNormally) {
    Scratch tree;
    EXPECT_TRUE(ran_as(run({tree.path("nowhere")}, answering("y")),
                       {0, start(tree.path("nowhere")) + kClosing, kBanner}, tree.root()));
}

TEST(Walk, LinkCycleEndsNormally) {
    Scratch tree;
    tree.write("r/d/x.h", "x");
    if (!make_link("..", tree.path("r/d/loop")))
        GTEST_SKIP() << "symbolic links cannot be made here";
    ASSERT_TRUE(make_link("d", tree.path("r/loop.h"))); // a directory with a source name
    EXPECT_TRUE(ran_as(
        run({tree.path("r")}, answering("y")),
        {0, start(tree.path("r")) + progress(tree.path("r/d/x.h"), "1.00 ") + kClosing, kBanner},
        tree.path("r")));
}

// Entry paths are the root as written, then the walk's own separator before
// each name below it; on Windows a root c:/qt/ gives c:/qt/a.h and
// c:/qt/src\b.h.
TEST(Walk, PathsKeepTheRootAsWritten) {
    Scratch tree;
    tree.write("qt/a.h", "a");
    tree.write("qt/src/b.h", "b");
    const std::string native = tree.path("qt");
    std::string forward = native;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    const std::string sep(1, kDirSep);
    struct Case {
        std::string root, a, b;
    } cases[] = {
        {native, native + sep + "a.h", native + sep + "src" + sep + "b.h"},
        {native + sep, native + sep + "a.h", native + sep + "src" + sep + "b.h"},
        {forward + "/", forward + "/a.h", forward + "/src" + sep + "b.h"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(
            ran_as(run({c.root}, answering("y")),
                   {0, start(c.root) + progress(c.a, "1.00 ") + progress(c.b, "1.00 ") + kClosing,
                    kBanner},
                   native));
}

} // namespace
