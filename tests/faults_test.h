// What the fault suites share: the changed file, snapshots and what a run
// leaves behind.
#pragma once

#include "support/changed_file.h"
#include "support/run_check.h"
#include "support/scratch.h"
#include "support/temporaries.h"
#include "support/tree_diff.h"

#include <string>
#include <vector>

// For runs cut short (a kill, an interrupt): what their output says.
// The path a block of a run's output names.
inline std::string named_in(const std::string& block) {
    const std::size_t from = block.find('\'') + 1;
    return block.substr(from, block.find('\'', from) - from);
}

// A run's stdout cut into one block per file, its progress line first.
inline std::vector<std::string> blocks_of(std::string out) {
    if (out.size() >= kClosing.size() &&
        out.compare(out.size() - kClosing.size(), kClosing.size(), kClosing) == 0)
        out.resize(out.size() - kClosing.size());
    std::vector<std::string> blocks;
    const std::string start = "reading '";
    for (std::size_t at = out.find(start); at != std::string::npos;) {
        const std::size_t next = out.find(start, at + 1);
        blocks.push_back(out.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return blocks;
}
