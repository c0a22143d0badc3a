// The repairs keep a program's meaning: it compiles and prints the same after.
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Builds and runs a program; its output, or a note of what failed.
std::string build_and_run(const Scratch& dir, const std::string& source, const std::string& exe) {
    std::string compile = std::string(SRCMEND_HOST_CXX) + " -std=c++17 -o '" + dir.path(exe) +
                          "' '" + dir.path(source) + "' 2>'" + dir.path(exe + ".log") + "'";
    if (std::system(compile.c_str()) != 0)
        return "compile failed:\n" + read_file(dir.path(exe + ".log"));
    std::string run = "'" + dir.path(exe) + "' >'" + dir.path(exe + ".out") + "'";
    if (std::system(run.c_str()) != 0)
        return "run failed";
    return read_file(dir.path(exe + ".out"));
}

TEST(Meaning, ProgramPrintsTheSameAfterTheRepairs) {
    Scratch dir;
    dir.write("tree/program.cpp", read_file(SRCMEND_FIXTURES "/meaning/program.cpp"));
    std::string before = build_and_run(dir, "tree/program.cpp", "before");
    ASSERT_EQ(before.rfind("1 4 2 2 4 \nsum 13", 0), 0u) << before;

    RunResult r = run_tool({dir.path("tree")}, answering("y"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string patched = read_file(dir.path("tree/program.cpp"));
    // Every loop left the macro behind, every qualifier and keyword is gone.
    for (const char* gone : {"for_each(int", "for_each(T ", "for_each(Text",
                             "rel_ops::", "template <typename", ", typename"})
        EXPECT_EQ(patched.find(gone), std::string::npos) << gone << "\n" << patched;

    EXPECT_EQ(build_and_run(dir, "tree/program.cpp", "after"), before);
}

// Default arguments that hold brackets need --nested-defaults: the run
// without it stops at the first, the run with it repairs every list.
TEST(Meaning, BracketedDefaultArgumentsPrintTheSameAfterNestedDefaults) {
    Scratch dir;
    dir.write("tree/nested.cpp", read_file(SRCMEND_FIXTURES "/meaning/nested.cpp"));
    std::string before = build_and_run(dir, "tree/nested.cpp", "before");
    ASSERT_EQ(before, "deleter 1 0\n28 1\n1a 2b \n42 2 300\n1 0 2 5\n");

    RunResult flat = run_tool({"-y", dir.path("tree")});
    EXPECT_EQ(flat.status, 255) << flat.err;
    RunResult r = run_tool({"--nested-defaults", "-y", dir.path("tree")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    std::string patched = read_file(dir.path("tree/nested.cpp"));
    // One typename is left, inside a default argument, where it belongs.
    std::size_t left = 0;
    for (std::size_t at = 0; (at = patched.find("typename", at)) != std::string::npos; ++at)
        ++left;
    EXPECT_EQ(left, 1u) << patched;
    EXPECT_NE(patched.find("HashArg = typename DefaultHash"), std::string::npos) << patched;

    EXPECT_EQ(build_and_run(dir, "tree/nested.cpp", "after"), before);
}

} // namespace
