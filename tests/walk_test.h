// What the walk tests record: the paths handed to the callback, in order.
#pragma once

#include "walk/walk.h"

#include <string>
#include <vector>

inline std::vector<std::string> seen;
inline std::vector<bool> seen_directory;

inline void record(DirEntry& entry) {
    seen.push_back(entry.path ? entry.path : "(null)");
    seen_directory.push_back(entry.is_directory);
}

inline std::vector<std::string> walk(const std::string& root, bool* ok = nullptr) {
    seen.clear();
    seen_directory.clear();
    bool result = walk_tree(root.c_str(), record);
    if (ok)
        *ok = result;
    return seen;
}
