// Test support: what differs between two snapshots, by name, short enough to
// read in a failure message even when the files are large.
#pragma once

#include <map>
#include <string>

inline std::string tree_differences(const std::map<std::string, std::string>& expected,
                                    const std::map<std::string, std::string>& actual) {
    std::string report;
    for (const auto& [name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end())
            report += "  missing: " + name + "\n";
        else if (found->second != bytes)
            report += "  differs: " + name + " (" + std::to_string(found->second.size()) +
                      " bytes, expected " + std::to_string(bytes.size()) + ")\n";
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.count(name))
            report += "  extra: " + name + " (" + std::to_string(bytes.size()) + " bytes)\n";
    return report;
}
