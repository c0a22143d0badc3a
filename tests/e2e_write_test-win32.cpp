// Writing back where Windows makes it fail: the read-only attribute, files
// another program keeps open.
#include "e2e.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

const char kText[] = "template<typename T> x;";

TEST(Write, ReadOnlyAttributeGetsTheOpeningError) {
    Scratch tree;
    tree.write("a.h", kText);
    ASSERT_TRUE(SetFileAttributesA(tree.path("a.h").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(
        ran_as(run({tree.root()}, answering("y")),
               {255, question(tree.root()) + progress(tree.path("a.h"), "23.00 ") + kFix + "\n",
                failure(expect::kOpeningFailed, tree.path("a.h"))},
               tree.root(), {{"a.h", kText}}));
    EXPECT_EQ(kept_metadata(tree.path("a.h")), "attributes read-only");
    EXPECT_TRUE(temporaries_in(tree.root()).empty()) << describe_tree(tree.root());
}

// Another program has the file open: without write sharing it cannot be
// opened for writing; without delete sharing it cannot be replaced.
TEST(Write, FileHeldOpenByAnotherProgramIsLeftAsItWas) {
    struct Case {
        const char* name;
        DWORD share;
        std::string message;
    } cases[] = {
        {"held without write sharing", FILE_SHARE_READ, expect::kOpeningFailed},
        {"held without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, expect::kWritingFailed},
    };
    for (const Case& c : cases) {
        Scratch tree;
        tree.write("a.h", kText);
        HANDLE held = CreateFileA(tree.path("a.h").c_str(), GENERIC_READ, c.share, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.name;
        const Ran r = run({tree.root()}, answering("y"));
        CloseHandle(held);
        EXPECT_TRUE(
            ran_as(r,
                   {255, question(tree.root()) + progress(tree.path("a.h"), "23.00 ") + kFix + "\n",
                    failure(c.message, tree.path("a.h"))},
                   tree.root(), {{"a.h", kText}}))
            << c.name;
        EXPECT_TRUE(temporaries_in(tree.root()).empty()) << c.name << describe_tree(tree.root());
    }
}

} // namespace
