// What the walk tests record: the entries handed to the callback, in order.
#pragma once

#include "walk/dir_platform.h"
#include "walk/walk.h"

#include <cstdio>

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

// A calendar time as the walk's tests compare it: "1601-01-01 00:00:00".
inline std::string calendar(int year, int month, int day, int hour, int minute, int second) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
}

// What the platform makes of a file time: its calendar fields, or "none".
inline std::string calendar_of(const FileTime& time) {
    SystemTime fields;
    if (!file_time_to_system_time(time, &fields))
        return "none";
    return calendar(fields.year, fields.month, fields.day, fields.hour, fields.minute,
                    fields.second);
}
