// Which file a path names, links followed: the same for every name of one
// file, and different once a file has been replaced by a new one.
#pragma once

#include <cstdint>

struct FileIdentity {
    std::uint64_t device = 0; // POSIX: st_dev; Windows: the volume's serial
    std::uint64_t index = 0;  // POSIX: st_ino; Windows: the file index

    bool operator==(const FileIdentity& other) const {
        return device == other.device && index == other.index;
    }
    bool operator<(const FileIdentity& other) const {
        return device != other.device ? device < other.device : index < other.index;
    }
};

// False when the path names nothing that can be asked.
bool file_identity(const char* path, FileIdentity* identity);
