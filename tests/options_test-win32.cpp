// Windows programs also take "/?" for help.
#include "e2e.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, SlashQuestionMarkShowsTheHelp) {
    RunResult slash = run_tool({"/?"});
    RunResult dashes = run_tool({"--help"});
    EXPECT_EQ(slash.status, 0);
    EXPECT_EQ(slash.err, "");
    EXPECT_EQ(slash.out, dashes.out);
    EXPECT_EQ(slash.out.rfind("usage: srcmend", 0), 0u) << slash.out;
}

} // namespace
