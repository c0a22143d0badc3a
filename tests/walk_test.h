// What the walk tests record: the entries handed to the callback, in order.
#pragma once

#include "walk/walk.h"

#include <string>
#include <vector>

struct Walked {
    std::vector<std::string> paths;
    std::vector<bool> directories; // is_directory of each entry
    WalkOutcome outcome = WalkOutcome::failed;
};

inline Walked walk(const std::string& root) {
    Walked walked;
    auto record = [&walked](DirEntry& entry) {
        walked.paths.push_back(entry.path);
        walked.directories.push_back(entry.is_directory);
    };
    walked.outcome = walk_tree(root.c_str(), record);
    return walked;
}
