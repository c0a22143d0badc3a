// Writing repaired files back: what is written, and what a failed write leaves.
#include "e2e.h"

#include <gtest/gtest.h>

namespace {

TEST(Write, ChangedFileKeepsEverythingOutsideTheRepairs) {
    Scratch tree;
    // CRLF outside the construct, a zero byte with a tail after it, and
    // metadata (mode bits, attributes).
    std::string tail = std::string("\0binary\r\n\xff tail template<typename X>", 33);
    tree.write("a.h", std::string("template<typename T>\r\nint x;\r\n") + tail);
    std::string metadata = give_unusual_metadata(tree.path("a.h"));
    const Ran r = run({tree.root()}, answering("y"));
    EXPECT_TRUE(ran_as(
        r,
        {0, question(tree.root()) + progress(tree.path("a.h"), "30.00 ") + kFix + "\n" + kClosing,
         kBanner},
        tree.root(), {{"a.h", std::string("template<class    T>\r\nint x;\r\n") + tail}}));
    EXPECT_EQ(kept_metadata(tree.path("a.h")), metadata);
    EXPECT_TRUE(temporaries_in(tree.root()).empty()) << describe_tree(tree.root());
}

TEST(Write, TwoRepairsOneNewlineAndAFileEmptiedByTheRepairs) {
    Scratch tree;
    tree.write("a.h", "template<typename T> T f() { return std::rel_ops::x; }");
    tree.write("b.h", "rel_ops::");
    tree.write("c.h", "c");
    EXPECT_TRUE(ran_as(
        run({tree.root()}, answering("y")),
        {0,
         question(tree.root()) + progress(tree.path("a.h"), "54.00 ") + kFix +
             expect::rel_ops_fix(1, 43) + "\n" + progress(tree.path("b.h"), "9.00 ") +
             expect::rel_ops_fix(1, 2) + "\n" + progress(tree.path("c.h"), "1.00 ") + kClosing,
         kBanner},
        tree.root(),
        {{"a.h", "template<class    T> T f() { return std::x; }"}, {"b.h", ""}, {"c.h", "c"}}));
}

TEST(Write, PassErrorAbandonsTheFileAndTheRun) {
    Scratch tree;
    tree.write("a.h", "template<typename T> x;");
    tree.write("b.h", "template<typename T, class A = std::allocator<T> > class V;");
    tree.write("c.h", "template<typename T> y;");
    // Earlier files keep their repairs; the failing one and later ones are untouched.
    EXPECT_TRUE(ran_as(run({tree.root()}, answering("y")),
                       {255,
                        question(tree.root()) + progress(tree.path("a.h"), "23.00 ") + kFix + "\n" +
                            progress(tree.path("b.h"), "59.00 ") + kFix,
                        failure(expect::complicated_template(1, 47) + expect::kPatchingFileFailed,
                                tree.path("b.h"))},
                       tree.root(),
                       {{"a.h", "template<class    T> x;"},
                        {"b.h", "template<typename T, class A = std::allocator<T> > class V;"},
                        {"c.h", "template<typename T> y;"}}));
}

TEST(Write, LinkToAFileIsPatchedThroughTheLink) {
    Scratch tree;
    Scratch outside;
    outside.write("real.txt", "template<typename T> x;");
    if (!make_link(outside.path("real.txt"), tree.path("link.h")))
        GTEST_SKIP() << "symbolic links cannot be made here";
    EXPECT_TRUE(ran_as(
        run({tree.root()}, answering("y")),
        {0,
         question(tree.root()) + progress(tree.path("link.h"), "23.00 ") + kFix + "\n" + kClosing,
         kBanner},
        tree.root()));
    EXPECT_EQ(read_file(outside.path("real.txt")), "template<class    T> x;");
    EXPECT_TRUE(temporaries_in(outside.root()).empty());
    EXPECT_TRUE(temporaries_in(tree.root()).empty());
    // Still a link: a later change to the target shows through it.
    write_file(outside.path("real.txt"), "changed");
    EXPECT_EQ(read_file(tree.path("link.h")), "changed");
}

} // namespace
