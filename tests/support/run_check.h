// Test support: one check for a whole run of the binary under test. On a
// mismatch it prints one block: what was run and where, the status, each
// output (whole when short, around the first differing byte when long), and
// the tree as it is afterwards.
#pragma once

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// A run together with what it was given, so that a failed check can say.
struct Ran : RunResult {
    std::vector<std::string> args;
    RunOptions options;
};

Ran run(const std::vector<std::string>& args, const RunOptions& options = {});

struct ExpectedRun {
    int status;
    std::string out;
    std::string err;
};

// Status, stdout and stderr as expected; the failure lists the tree at `tree`
// (none when empty: a tree too deep or too big to show).
testing::AssertionResult ran_as(const Ran& run, const ExpectedRun& expected,
                                const std::string& tree);
// The same, and every regular file below `tree` as `files` says (snapshot()).
testing::AssertionResult ran_as(const Ran& run, const ExpectedRun& expected,
                                const std::string& tree,
                                const std::map<std::string, std::string>& files);

// Where two texts first differ and the bytes around it, or "" when equal.
std::string first_difference(const std::string& expected, const std::string& actual);
