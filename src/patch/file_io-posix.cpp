#include "patch/file_io.h"

#include "base/alloc.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char kTempMarker[] = ".srcmend-";

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Some kernels cap one write near 2 GiB.
        std::size_t chunk = size < (1u << 30) ? size : (1u << 30);
        ssize_t written = write(fd, data, chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

char* read_file_bytes(const char* path, std::uint64_t* size) {
    // Non-blocking, so that a FIFO cannot stall the run before it is refused.
    // Reading a tree need not dirty every inode with a new access time; only
    // the owner (or root) may ask for that, so others open the plain way.
    static bool without_access_time = true; // until the system refuses it
    int fd = -1;
    if (without_access_time) {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOATIME);
        without_access_time = fd >= 0 || errno != EPERM;
    }
    if (!without_access_time)
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) >= SIZE_MAX) {
        close(fd);
        return nullptr;
    }
    std::size_t length = static_cast<std::size_t>(info.st_size);
    char* buffer = static_cast<char*>(mem_alloc(length + 1));
    if (!buffer) {
        close(fd);
        return nullptr;
    }
    std::size_t done = 0;
    while (done < length) {
        std::size_t chunk = length - done < (1u << 30) ? length - done : (1u << 30);
        ssize_t got = read(fd, buffer + done, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Fewer bytes than the size said: the file is not read in full.
            mem_free(buffer);
            close(fd);
            return nullptr;
        }
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    buffer[length] = '\0';
    *size = length;
    return buffer;
}

ReplaceResult replace_file(const char* path, const char* head, std::size_t head_size,
                           const char* tail, std::size_t tail_size) {
    // A link is patched through: the temporary file sits beside its target.
    char* target = static_cast<char*>(mem_alloc(PATH_MAX));
    if (!target)
        return ReplaceResult::open_failed;
    if (!realpath(path, target)) {
        mem_free(target);
        return ReplaceResult::open_failed;
    }
    struct stat info;
    // Never replace what could not be written in place.
    if (stat(target, &info) != 0 || !S_ISREG(info.st_mode) || access(target, W_OK) != 0) {
        mem_free(target);
        return ReplaceResult::open_failed;
    }
    std::size_t target_length = std::strlen(target);
    std::size_t marker_length = sizeof kTempMarker - 1;
    char* temp = static_cast<char*>(mem_alloc(target_length + marker_length + 7));
    if (!temp) {
        mem_free(target);
        return ReplaceResult::open_failed;
    }
    std::memcpy(temp, target, target_length);
    std::memcpy(temp + target_length, kTempMarker, marker_length);
    std::memcpy(temp + target_length + marker_length, "XXXXXX", 7);

    int fd = mkstemp(temp);
    if (fd < 0) {
        mem_free(temp);
        mem_free(target);
        return ReplaceResult::open_failed;
    }
    // Owner first: changing it may clear the set-id bits that fchmod restores.
    if (fchown(fd, info.st_uid, info.st_gid) != 0) {
        // Not permitted for others' files: the replacement is then ours.
    }
    bool ok = fchmod(fd, info.st_mode & 07777) == 0 && write_all(fd, head, head_size) &&
              write_all(fd, tail, tail_size);
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp, target) == 0;
    if (!ok)
        unlink(temp);
    mem_free(temp);
    mem_free(target);
    return ok ? ReplaceResult::ok : ReplaceResult::write_failed;
}
