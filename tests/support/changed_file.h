// A file that exactly one repair changes, as the fault and odd-input suites
// use it: its text before and after, and what a run prints for it.
#pragma once

#include "support/scratch.h"

#include <string>

inline const char kChanged[] = "template <typename T> x;\n";
inline const char kRepaired[] = "template <class    T> x;\n";
inline const std::string kNotice = expect::template_fix(1, 12);

// The output for one file holding kChanged.
inline std::string changed_output(const std::string& path) {
    return progress(path, "25.00 ") + kNotice + "\n";
}
