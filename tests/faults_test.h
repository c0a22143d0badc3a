// What the fault suites share besides the changed file: how to find
// temporary files left behind.
#pragma once

#include "support/changed_file.h"
#include "support/scratch.h"
#include "support/tree_diff.h"

#include <cctype>
#include <string>
#include <vector>

// Names of temporary files the tool leaves: NAME.srcmend-XXXXXX.
inline bool is_temp_name(const std::string& relative) {
    std::size_t at = relative.rfind(".srcmend-");
    if (at == std::string::npos || relative.size() - at != 15)
        return false;
    for (std::size_t i = at + 9; i < relative.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(relative[i])))
            return false;
    return true;
}

inline std::vector<std::string> temp_files(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : snapshot(root))
        if (name.find(".srcmend-") != std::string::npos)
            found.push_back(name);
    return found;
}
