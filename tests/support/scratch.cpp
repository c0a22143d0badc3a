#include "support/scratch.h"

#include "support/scratch_platform.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

// Where the system tells (Linux); 0 elsewhere, so that a test needing much
// memory skips.
long available_memory_mib() {
    FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "MemAvailable: %ld kB", &kib) == 1)
            break;
    std::fclose(info);
    return kib / 1024;
}

Scratch::Scratch() : root_(make_scratch_dir()) {}

Scratch::~Scratch() {
    remove_tree(root_);
}

std::string Scratch::path(const std::string& relative) const {
    std::string native = relative;
    std::replace(native.begin(), native.end(), '/', kDirSep);
    return root_ + kDirSep + native;
}

void Scratch::write(const std::string& relative, const std::string& bytes) const {
    std::string full = path(relative);
    make_dirs(full.substr(0, full.rfind(kDirSep)));
    write_file(full, bytes);
}

void Scratch::mkdir(const std::string& relative) const {
    make_dirs(path(relative));
}

std::string read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        fail("open " + path);
    std::string bytes;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        fail("create " + path);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        fail("write " + path);
}

void make_dirs(const std::string& path) {
    // Every prefix that ends before a separator, then the whole path; a
    // leading separator or a drive ("Z:") is no directory to make.
    for (std::size_t i = 1; i < path.size(); ++i) {
        if ((path[i] == '/' || path[i] == kDirSep) && path[i - 1] != ':' && path[i - 1] != '/' &&
            path[i - 1] != kDirSep)
            make_one_dir(path.substr(0, i));
    }
    make_one_dir(path);
}

std::vector<std::string> list_names(const std::string& directory) {
    std::vector<std::string> names;
    for (const ListedEntry& entry : list_entries(directory))
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

static void collect(const std::string& root, const std::string& relative,
                    std::map<std::string, std::string>& files, std::ostringstream* listing) {
    std::string native = relative;
    std::replace(native.begin(), native.end(), '/', kDirSep);
    std::string directory = relative.empty() ? root : root + kDirSep + native;
    std::vector<ListedEntry> entries = list_entries(directory);
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    for (const ListedEntry& entry : entries) {
        // Keys use '/' on every platform.
        std::string rel = relative.empty() ? entry.name : relative + "/" + entry.name;
        std::string full = directory + kDirSep + entry.name;
        switch (entry.kind) {
        case EntryKind::directory:
            if (listing)
                *listing << "  " << rel << "/\n";
            collect(root, rel, files, listing);
            break;
        case EntryKind::file: {
            std::string bytes = read_file(full);
            if (listing)
                *listing << "  " << rel << " (" << bytes.size() << " bytes)\n";
            files[rel] = bytes;
            break;
        }
        case EntryKind::link:
        case EntryKind::special:
            if (listing)
                *listing << "  " << rel
                         << (entry.kind == EntryKind::link ? " (link)\n" : " (special)\n");
            break;
        }
    }
}

std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    collect(root, "", files, nullptr);
    return files;
}

std::string describe_tree(const std::string& root) {
    std::map<std::string, std::string> files;
    std::ostringstream listing;
    listing << root << ":\n";
    collect(root, "", files, &listing);
    return listing.str();
}

const char* plumbing_name(Plumbing plumbing) {
    switch (plumbing) {
    case Plumbing::file:
        return "a file";
    case Plumbing::closed:
        return "closed";
    case Plumbing::full:
        return "/dev/full";
    case Plumbing::read_only:
        return "open for reading only";
    case Plumbing::broken_pipe:
        return "a pipe nobody reads";
    }
    return "?";
}

bool built_with_sanitizer() {
#ifdef SRCMEND_SANITIZED
    return true;
#else
    return false;
#endif
}

bool sanitizer_opens_files() {
#ifdef SRCMEND_UNDEFINED_SANITIZED
    return true;
#else
    return false;
#endif
}
