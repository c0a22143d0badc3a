// What the end-to-end suites share: the texts around a run and a check for
// temporary files left behind.
#pragma once

#include "support/scratch.h"

#include <string>
#include <vector>

// The notice for `template<typename` at the start of a file.
inline const std::string kFix = expect::template_fix(1, 11);

// Names in a directory that look like our temporary files.
inline std::vector<std::string> stray_temporaries(const std::string& directory) {
    std::vector<std::string> found;
    for (const std::string& name : list_names(directory)) {
        if (name.find(".srcmend-") != std::string::npos)
            found.push_back(name);
    }
    return found;
}
