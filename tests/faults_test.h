// What the fault suites share: a file one repair changes, what the run shows
// for it, and how to find temporary files left behind.
#pragma once

#include "support/scratch.h"
#include "support/tree_diff.h"

#include <cctype>
#include <string>
#include <vector>

inline const char kClosing[] = "\n\nand that's it\n";
inline const char kChanged[] = "template <typename T> x;\n";
inline const char kRepaired[] = "template <class    T> x;\n";
inline const char kNotice[] = "\npatch: template <typename _Ty> fix (ln 1. col 12)";

// The output for one file holding kChanged.
inline std::string changed_output(const std::string& path) {
    return progress(path, "25.00 ") + kNotice + "\n";
}

inline std::string failure(const std::string& message, const std::string& path) {
    return kBanner + message + "error: error patching '" + path + "'\n";
}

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
