// What the odd-input suites share: a file one repair changes, and what the
// run shows for it.
#pragma once

#include "support/scratch.h"
#include "support/tree_diff.h"
#include "walk/walk.h"

#include <string>

inline const char kClosing[] = "\n\nand that's it\n";
inline const char kChanged[] = "template <typename T> x;\n";
inline const char kRepaired[] = "template <class    T> x;\n";
inline const char kNotice[] = "\npatch: template <typename _Ty> fix (ln 1. col 12)";

inline std::string changed_output(const std::string& path) {
    return progress(path, "25.00 ") + kNotice + "\n";
}
