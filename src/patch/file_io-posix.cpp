#include "patch/file_io.h"

#include "base/alloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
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

// The file that `path` finally names, links followed, as a new mem_alloc
// string; null when a link cannot be read, the chain is too long or memory
// runs out. Unlike realpath this takes no memory from malloc and has no
// length cap of its own.
char* resolve_links(const char* path) {
    char* current = mem_strdup(path);
    for (int hops = 0; current && hops < 40; ++hops) {
        struct stat info;
        if (lstat(current, &info) != 0 || !S_ISLNK(info.st_mode))
            return current; // a missing file is refused by the caller
        std::size_t room = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 256;
        char* link = nullptr;
        ssize_t got = -1;
        for (;;) {
            link = static_cast<char*>(mem_alloc(room));
            if (!link)
                break;
            got = readlink(current, link, room);
            if (got < 0 || static_cast<std::size_t>(got) < room)
                break;
            mem_free(link); // the link grew since lstat
            link = nullptr;
            room *= 2;
        }
        if (!link || got < 0) {
            mem_free(link);
            mem_free(current);
            return nullptr;
        }
        link[got] = '\0';
        // A relative link is resolved against the directory that holds it.
        const char* slash = std::strrchr(current, '/');
        std::size_t keep =
            link[0] == '/' || !slash ? 0 : static_cast<std::size_t>(slash - current) + 1;
        char* next = static_cast<char*>(mem_alloc(keep + static_cast<std::size_t>(got) + 1));
        if (next) {
            std::memcpy(next, current, keep);
            std::memcpy(next + keep, link, static_cast<std::size_t>(got) + 1);
        }
        mem_free(link);
        mem_free(current);
        current = next;
    }
    mem_free(current); // a cycle, or too many links
    return nullptr;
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

namespace {

// Creates a new file NAME.srcmend-XXXXXX in the directory `dir_fd`, NAME being
// `name` cut where needed to keep within the name limit; writes the name
// used into `temp` (room for kMaxName + 1 bytes). -1 when none can be made.
constexpr std::size_t kMaxName = 255;

int create_temp(int dir_fd, const char* name, char* temp) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t marker_length = sizeof kTempMarker - 1;
    std::size_t keep = std::strlen(name);
    if (keep > kMaxName - marker_length - 6)
        keep = kMaxName - marker_length - 6;
    std::memcpy(temp, name, keep);
    std::memcpy(temp + keep, kTempMarker, marker_length);
    char* letters = temp + keep + marker_length;
    letters[6] = '\0';
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(now.tv_sec) << 20) ^
                              (static_cast<unsigned long long>(getpid()) << 40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        unsigned long long bits = seed >> 16;
        for (int i = 0; i < 6; ++i, bits /= 62)
            letters[i] = kLetters[bits % 62];
        int fd = openat(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

ReplaceResult replace_file(const char* path, const char* head, std::size_t head_size,
                           const char* tail, std::size_t tail_size) {
    // A link is patched through: the temporary file sits beside its target.
    char* target = resolve_links(path);
    if (!target)
        return ReplaceResult::open_failed;
    // Everything happens relative to the directory, so a name near the
    // path limit still has room for the temporary file's longer one.
    char* slash = std::strrchr(target, '/');
    const char* name = slash ? slash + 1 : target;
    int dir_fd = -1;
    if (!slash) {
        dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (slash == target) {
        dir_fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        *slash = '\0';
        dir_fd = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat info;
    char temp[kMaxName + 1];
    int fd = -1;
    // Never replace what could not be written in place.
    if (dir_fd < 0 || fstatat(dir_fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode) ||
        faccessat(dir_fd, name, W_OK, 0) != 0 || (fd = create_temp(dir_fd, name, temp)) < 0) {
        if (dir_fd >= 0)
            close(dir_fd);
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
    ok = ok && renameat(dir_fd, temp, dir_fd, name) == 0;
    if (!ok)
        unlinkat(dir_fd, temp, 0);
    close(dir_fd);
    mem_free(target);
    return ok ? ReplaceResult::ok : ReplaceResult::write_failed;
}
