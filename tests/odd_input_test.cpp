// Odd trees and odd text on the real binary: none may crash, hang, recurse
// without bound or lose a byte.
#include "support/changed_file.h"
#include "support/run_check.h"
#include "support/tree_diff.h"
#include "walk/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

TEST(OddTrees, LinksAreNotEnteredAndLinkedFilesArePatchedThrough) {
    Scratch scratch;
    scratch.write("outside/o.h", kChanged);
    scratch.write("outside/target.h", kChanged);
    scratch.write("t/a.h", kChanged);
    const std::string root = scratch.path("t");
    if (!make_link(scratch.path("outside"), scratch.path("t/dir.h")))
        GTEST_SKIP() << "symbolic links cannot be made here";
    ASSERT_TRUE(make_link("..", scratch.path("t/up")));
    ASSERT_TRUE(make_link("../outside/target.h", scratch.path("t/link.h")));

    // The directory link reaches the walk but is neither entered nor read;
    // the file link is read and its target replaced, the link kept.
    EXPECT_TRUE(ran_as(run({root}, answering("y")),
                       {0,
                        question(root) + changed_output(scratch.path("t/a.h")) +
                            changed_output(scratch.path("t/link.h")) + kClosing,
                        kBanner},
                       scratch.root()));
    EXPECT_EQ(read_file(scratch.path("outside/o.h")), kChanged);
    EXPECT_EQ(read_file(scratch.path("outside/target.h")), kRepaired);
    EXPECT_EQ(tree_differences({{"o.h", kChanged}, {"target.h", kRepaired}},
                               snapshot(scratch.path("outside"))),
              "");
    // Still a link: a later change to the target shows through it.
    write_file(scratch.path("outside/target.h"), "changed");
    EXPECT_EQ(read_file(scratch.path("t/link.h")), "changed");
}

// A size over 4 GiB: six bytes of text, then a hole. Were the size cut to 32
// bits, the walk would see 5 bytes and the read would stop inside the text.
constexpr std::uint64_t kSparseSize = (1ULL << 32) + 5;

// A scratch folder holding big.h, sparse; the test is skipped where the
// filesystem cannot hold it.
class SparseFile : public testing::Test {
  protected:
    void SetUp() override {
        write_file(path, "int a;");
        std::error_code error;
        std::filesystem::resize_file(path, kSparseSize, error);
        if (error)
            GTEST_SKIP() << "this filesystem cannot hold a sparse file of " << kSparseSize
                         << " bytes: " << error.message();
    }
    Scratch scratch;
    const std::string path = scratch.path("big.h");
};

TEST_F(SparseFile, Over4GiBIsSizedWhole) {
    std::uint32_t high = 0, low = 0;
    auto keep_size = [&](DirEntry& entry) {
        high = entry.size_high;
        low = entry.size_low;
    };
    ASSERT_EQ(walk_tree(scratch.root().c_str(), keep_size), WalkOutcome::finished);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 5u);
}

TEST_F(SparseFile, Over4GiBIsReadWhole) {
    // The whole file is held in memory.
    if (available_memory_mib() < 6 * 1024)
        GTEST_SKIP() << "needs 6 GiB of free memory to hold a 4 GiB file; "
                     << available_memory_mib() << " MiB free";
    const std::string before = file_fingerprint(path);
    // Four gigabytes: not listed in a failure.
    EXPECT_TRUE(ran_as(run({scratch.root()}, answering("y")),
                       {0, question(scratch.root()) + progress(path, "6.00 ") + kClosing, kBanner},
                       ""));
    EXPECT_EQ(std::filesystem::file_size(path), kSparseSize);
    EXPECT_EQ(file_fingerprint(path), before); // not rewritten
}

// Odd text, one file each; the exact output and bytes of each.
TEST(OddText, NothingCrashesHangsOrLosesBytes) {
    const std::string megabytes(3 * 1024 * 1024, 'x');
    std::string nested_default = "template <class T0 = ";
    std::string nested_params;
    for (int i = 1; i < 100000; ++i)
        nested_default += "template <class T" + std::to_string(i) + " = ";
    for (int i = 0; i < 5000; ++i)
        nested_params += "template <";
    // Every second word template is read as a kind word, warned about at the
    // bracket after it, and the search goes on from there.
    std::string warnings;
    for (int i = 1; i <= 2500; ++i)
        warnings += expect::template_warning(1, 20 * i + 1);
    struct Case {
        const char* what;
        std::string text;
        std::string repaired; // equal to text: never written
        std::string notices;  // stdout after the progress line
        std::string errors;   // stderr after the banner, before the path line
        const char* size;
        bool fails = false; // the run stops at the file
    } cases[] = {
        {"only whitespace", std::string(1000, ' ') + "\t\n\v\f\r", "", "", "", "0.98 k"},
        {"only zero bytes", std::string(100000, '\0'), "", "", "", "0.00 "},
        {"CR line ends", "a\rtemplate <typename T>\r rel_ops::x\r  for_each(int v, c) f(v);\r",
         "a\rtemplate <class    T>\r x\r  for(unsigned int _patch_1_4_counter_ = 0, "
         "_patch_1_4_once_ = 1; _patch_1_4_counter_ < c.size(); ++ _patch_1_4_counter_, "
         "_patch_1_4_once_ = 1)for(int v = c[_patch_1_4_counter_]; _patch_1_4_once_; "
         "_patch_1_4_once_ = 0) f(v);\r",
         "\npatch: template <typename _Ty> fix (ln 1. col 12)"
         "\npatch: removing 'rel_ops::' (ln 1, col 3)"
         "\npatch: for_each fix (ln 1. col 4)\n",
         "", "63.00 "},
        {"one line of several megabytes",
         "template <typename T>" + megabytes + "rel_ops::" + megabytes + "for_each(T t, ts);",
         "template <class    T>" + megabytes + megabytes +
             "for(unsigned int _patch_1_6291479_counter_ = 0, _patch_1_6291479_once_ = 1; "
             "_patch_1_6291479_counter_ < ts.size(); ++ _patch_1_6291479_counter_, "
             "_patch_1_6291479_once_ = 1)for(T t = ts[_patch_1_6291479_counter_]; "
             "_patch_1_6291479_once_; _patch_1_6291479_once_ = 0);",
         "\npatch: template <typename _Ty> fix (ln 1. col 12)"
         "\npatch: removing 'rel_ops::' (ln 1, col 3145751)"
         "\npatch: for_each fix (ln 1. col 6291479)\n",
         "", "6.00 M"},
        {"template< nested in default arguments", nested_default + "int> x;", "", "",
         expect::complicated_template(1, 32) + expect::kPatchingFileFailed, "2.37 M", true},
        {"template< nested as parameters", nested_params + "class T>", "", "", warnings, "48.84 k"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string path = scratch.path("f.h");
        write_file(path, c.text);
        const std::string before = file_fingerprint(path);
        const Ran r = run({scratch.root()}, answering("y"));
        const bool unchanged = c.repaired.empty();
        EXPECT_EQ(read_file(path).size(), unchanged ? c.text.size() : c.repaired.size());
        EXPECT_TRUE(read_file(path) == (unchanged ? c.text : c.repaired));
        if (unchanged) {
            EXPECT_EQ(file_fingerprint(path), before);
        }
        // Files of megabytes: not listed in a failure.
        EXPECT_TRUE(ran_as(r,
                           {c.fails ? 255 : 0,
                            question(scratch.root()) + progress(path, c.size) + c.notices +
                                (c.fails ? "" : kClosing),
                            kBanner + c.errors + (c.fails ? expect::patching_failed(path) : "")},
                           ""));
    }
}

// Brackets nested 100 000 deep in a default argument: the nested reading
// holds a fixed stack, so past its depth it reads the argument flat, as the
// run without the option does.
TEST(OddText, DeepBracketsWithNestedDefaults) {
    const std::string deep = std::string(100000, '(') + std::string(100000, ')');
    const std::string angles = std::string(100000, '<') + std::string(100000, '>');
    const struct {
        const char* what;
        std::string text;
        std::string notices; // after the progress line
        std::string errors;  // stderr
    } cases[] = {
        {"parentheses, then a parameter", "template <class T = " + deep + ", typename U> x;",
         expect::template_fix(1, 200024) + "\n", ""},
        {"angle brackets", "template <class T = X" + angles + ", typename U> x;", "",
         expect::complicated_template(1, 23) + expect::kPatchingFileFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string path = scratch.path("f.h");
        write_file(path, c.text);
        const bool fails = !c.errors.empty();
        EXPECT_TRUE(ran_as(run({"--nested-defaults", "-n", "-j", "2", scratch.root()}),
                           {fails ? 255 : 0,
                            progress(path, "195.35 k") + c.notices + (fails ? "" : kClosing),
                            fails ? c.errors + expect::patching_failed(path) : ""},
                           ""));
    }
}

} // namespace
