#include "support/temporaries.h"

#include "support/scratch.h"
#include "support/scratch_platform.h"

#include <algorithm>
#include <cctype>
#include <cstring>

bool is_temporary_name(const std::string& name) {
    const std::size_t marker = std::strlen(kTemporaryMarker);
    const std::size_t suffix = marker + 6;
    if (name.size() <= suffix || name.find('/') != std::string::npos ||
        name.find(kDirSep) != std::string::npos)
        return false;
    const std::size_t at = name.size() - suffix;
    if (name.compare(at, marker, kTemporaryMarker) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + marker), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> temporaries_in(const std::string& directory) {
    std::vector<std::string> found;
    for (const std::string& name : list_names(directory))
        if (name.find(kTemporaryMarker) != std::string::npos)
            found.push_back(name);
    return found;
}

static void collect(const std::string& directory, const std::string& relative,
                    std::vector<std::string>& found) {
    for (const ListedEntry& entry : list_entries(directory)) {
        const std::string rel = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.name.find(kTemporaryMarker) != std::string::npos)
            found.push_back(rel);
        if (entry.kind == EntryKind::directory)
            collect(directory + kDirSep + entry.name, rel, found);
    }
}

std::vector<std::string> temporaries_below(const std::string& root) {
    std::vector<std::string> found;
    collect(root, "", found);
    std::sort(found.begin(), found.end());
    return found;
}
