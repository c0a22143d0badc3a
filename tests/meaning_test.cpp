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

} // namespace
