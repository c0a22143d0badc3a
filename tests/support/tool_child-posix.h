// Test support, POSIX only: the binary under test started as a child the
// test signals and waits for itself, for the tests that set up its signals
// or its output (run_tool and ToolRun start it the same way).
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts the binary under test with stdout on `out`, stdin and stderr on
// /dev/null; `setup` runs in the child just before the exec (calls that are
// safe after a fork only: the test may run threads). A failure before the
// exec is told on the test's stderr and ends the child with status 125 or
// 126. The caller waits for the child (waitpid).
pid_t start_tool(
    const std::vector<std::string>& args, int out, const std::function<void()>& setup = [] {});
