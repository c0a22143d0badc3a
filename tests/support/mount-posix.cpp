#include "support/mount.h"

#include "support/scratch.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

Mount::Mount(const std::string& from, const std::string& where, const std::string& options)
    : where_(where), bind_(!from.empty()) {
    make_dirs(where);
    if (bind_)
        mounted_ = mount(from.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0;
    else
        mounted_ = mount("srcmend", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_)
        error_ = (bind_ ? "bind mount " + from : "mount tmpfs (" + options + ")") + " at " + where +
                 ": " + std::strerror(errno);
}

Mount Mount::tmpfs(const std::string& where, const std::string& options) {
    return Mount("", where, options);
}

Mount Mount::bind(const std::string& from, const std::string& to) {
    return Mount(from, to, "");
}

Mount::~Mount() {
    unmount();
}

bool Mount::make_read_only() {
    if (!mounted_) {
        error_ = "remount " + where_ + " read-only: not mounted";
        return false;
    }
    // A bind mount is made read-only on its own, without the filesystem below.
    unsigned long flags = MS_REMOUNT | MS_RDONLY;
    if (bind_)
        flags |= MS_BIND;
    if (mount(nullptr, where_.c_str(), nullptr, flags, nullptr) == 0)
        return true;
    error_ = "remount " + where_ + " read-only: " + std::strerror(errno);
    return false;
}

void Mount::unmount() {
    if (mounted_)
        umount2(where_.c_str(), MNT_DETACH);
    mounted_ = false;
}
