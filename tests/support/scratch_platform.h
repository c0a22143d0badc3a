// What the portable test support needs from the platform; one implementation
// per platform: scratch-posix.cpp and scratch-win32.cpp.
#pragma once

#include <string>
#include <vector>

// Throws, naming what failed and the system's reason.
[[noreturn]] void fail(const std::string& what);

// A new, empty folder for one Scratch.
std::string make_scratch_dir();
// Creates one directory; an existing one is fine.
void make_one_dir(const std::string& path);

enum class EntryKind { file, directory, link, special };
struct ListedEntry {
    std::string name;
    EntryKind kind;
};
// The entries of a directory without "." and "..", in no particular order;
// links are not followed. Empty when it cannot be listed.
std::vector<ListedEntry> list_entries(const std::string& directory);
