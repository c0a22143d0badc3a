#include "walk/dir_iterator.h"

#include "base/alloc.h"
#include "walk/walk.h"

#include <cstring>
#include <new>

DirIterator* DirIterator::create(const char* directory) {
    void* block = mem_alloc(sizeof(DirIterator));
    if (!block)
        return nullptr;
    DirIterator* iterator = new (block) DirIterator(directory);
    // A directory whose pattern cannot be built would be listed as empty: a
    // walk that skips part of the tree must not pass for a complete one.
    if (!iterator->pattern_ && directory[0] != '\0') {
        destroy(iterator);
        return nullptr;
    }
    return iterator;
}

void DirIterator::destroy(DirIterator* iterator) {
    if (!iterator)
        return;
    iterator->~DirIterator();
    mem_free(iterator);
}

DirIterator::DirIterator(const char* directory) {
    std::size_t n = std::strlen(directory);
    // An empty path has no directory to name; it must never become "/*".
    if (n == 0)
        return;
    const bool add_separator = needs_separator(directory, n);
    pattern_ = static_cast<char*>(mem_alloc(n + 3));
    if (!pattern_)
        return;
    std::memcpy(pattern_, directory, n);
    char* tail = pattern_ + n;
    if (add_separator)
        *tail++ = kDirSeparator;
    *tail++ = '*';
    *tail = '\0';
}

DirIterator::~DirIterator() {
    if (handle_)
        find_close(handle_);
    mem_free(pattern_);
}

static bool is_dot_name(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool DirIterator::first(DirEntry& entry) {
    started_ = true;
    FindResult result = pattern_ ? find_first(pattern_, &handle_, &found_) : FindResult::none;
    if (result != FindResult::found) {
        entry.present = false;
        return result == FindResult::none;
    }
    if (is_dot_name(found_.name))
        return next(entry);
    return fill(entry);
}

bool DirIterator::next(DirEntry& entry) {
    if (!started_)
        return first(entry);
    for (;;) {
        FindResult result = handle_ ? find_next(handle_, &found_) : FindResult::none;
        if (result != FindResult::found) {
            entry.present = false;
            return result == FindResult::none;
        }
        if (!is_dot_name(found_.name))
            return fill(entry);
    }
}

static bool stamp_from(const FileTime& time, FileStamp* stamp) {
    SystemTime fields;
    if (!file_time_to_system_time(time, &fields)) {
        *stamp = FileStamp();
        return false;
    }
    stamp->month = static_cast<std::int16_t>(fields.month);
    stamp->day = static_cast<std::int16_t>(fields.day);
    stamp->year = static_cast<std::int16_t>(fields.year);
    stamp->hour = static_cast<std::int16_t>(fields.hour);
    stamp->minute = static_cast<std::int16_t>(fields.minute);
    stamp->second = static_cast<std::int16_t>(fields.second);
    return stamp->year >= 0;
}

bool DirIterator::fill(DirEntry& entry) {
    std::size_t pattern_length = std::strlen(pattern_);
    std::size_t name_length = std::strlen(found_.name);
    char* full = static_cast<char*>(mem_alloc(pattern_length + name_length));
    if (!full) {
        entry.present = false;
        return false;
    }
    // The name replaces the pattern's final '*'.
    std::memcpy(full, pattern_, pattern_length - 1);
    std::memcpy(full + pattern_length - 1, found_.name, name_length + 1);
    if (!entry.set_path(full)) {
        mem_free(full);
        entry.present = false;
        return false;
    }
    // Nearly every entry may be both read and written: one test says so.
    if (access_found(handle_, found_, full, kAccessTestBoth) == 0) {
        entry.access = kAccessRead | kAccessWrite;
    } else {
        entry.access = 0;
        if (access_found(handle_, found_, full, kAccessTestWrite) == 0)
            entry.access |= kAccessWrite;
        if (access_found(handle_, found_, full, kAccessTestRead) == 0)
            entry.access |= kAccessRead;
    }
    mem_free(full);

    entry.is_directory = (found_.attributes & kAttrDirectory) != 0;
    entry.is_link = (found_.attributes & kAttrReparsePoint) != 0;
    entry.size_low = found_.size_low;
    entry.size_high = found_.size_high;
    bool times_ok = stamp_from(found_.created, &entry.created);
    times_ok = stamp_from(found_.accessed, &entry.accessed) && times_ok;
    times_ok = stamp_from(found_.written, &entry.written) && times_ok;
    entry.present = times_ok;
    return times_ok;
}
