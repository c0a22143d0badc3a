#include "fs/file_io.h"

#include "base/alloc.h"
#include "base/mem_ptr.h"
#include "base/unique_fd-posix.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

// Writes `size` bytes at `offset`; false on any error.
bool write_all_at(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        std::size_t chunk = size < kMaxIoChunk ? size : kMaxIoChunk;
        ssize_t written = pwrite(fd, data, chunk, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

// The new contents: `head` followed by `tail`.
struct NewText {
    const char* head;
    std::size_t head_size;
    const char* tail;
    std::size_t tail_size;

    std::size_t size() const { return head_size + tail_size; }
    // Writes the bytes from `from` on at the same offsets of the file.
    bool write_from(int fd, std::size_t from) const {
        if (from < head_size &&
            !write_all_at(fd, head + from, head_size - from, static_cast<off_t>(from)))
            return false;
        const std::size_t in_tail = from > head_size ? from - head_size : 0;
        return in_tail >= tail_size || write_all_at(fd, tail + in_tail, tail_size - in_tail,
                                                    static_cast<off_t>(head_size + in_tail));
    }
};

// The file that `path` finally names, links followed, as a new mem_alloc
// string; null when a link cannot be read, the chain is too long or memory
// runs out. Unlike realpath this takes no memory from malloc and has no
// length cap of its own.
// As many links in a row as Linux follows before it calls it a loop.
constexpr int kMaxLinkHops = 40;

char* resolve_links(const char* path) {
    MemPtr<char[]> current(mem_strdup(path));
    for (int hops = 0; current && hops < kMaxLinkHops; ++hops) {
        struct stat info;
        if (lstat(current.get(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current.release(); // a missing file is refused by the caller
        std::size_t room = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 256;
        MemPtr<char[]> link;
        ssize_t got = -1;
        for (;;) {
            link.reset(static_cast<char*>(mem_alloc(room)));
            if (!link) {
                errno = ENOMEM;
                return nullptr;
            }
            got = readlink(current.get(), link.get(), room);
            if (got < 0)
                return nullptr;
            if (static_cast<std::size_t>(got) < room)
                break;
            room *= 2; // the link grew since lstat
        }
        link[got] = '\0';
        // A relative link is resolved against the directory that holds it.
        const char* slash = std::strrchr(current.get(), '/');
        std::size_t keep =
            link[0] == '/' || !slash ? 0 : static_cast<std::size_t>(slash - current.get()) + 1;
        char* next = static_cast<char*>(mem_alloc(keep + static_cast<std::size_t>(got) + 1));
        if (next) {
            std::memcpy(next, current.get(), keep);
            std::memcpy(next + keep, link.get(), static_cast<std::size_t>(got) + 1);
        }
        current.reset(next);
    }
    // A cycle, too many links, or out of memory.
    errno = current ? ELOOP : ENOMEM;
    return nullptr;
}

} // namespace

namespace {

void state_from(const struct stat& info, FileState* state) {
    state->identity.device = static_cast<std::uint64_t>(info.st_dev);
    state->identity.index = static_cast<std::uint64_t>(info.st_ino);
    state->size = static_cast<std::uint64_t>(info.st_size);
    state->modified_seconds = info.st_mtim.tv_sec;
    state->modified_nanoseconds = info.st_mtim.tv_nsec;
    state->changed_seconds = info.st_ctim.tv_sec;
    state->changed_nanoseconds = info.st_ctim.tv_nsec;
    state->mode = static_cast<std::uint32_t>(info.st_mode);
}

bool lacks_room(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

} // namespace

bool state_of_file(const char* path, FileState* state) {
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    state_from(info, state);
    return true;
}

bool name_gone(const char* path) {
    struct stat info;
    if (lstat(path, &info) == 0 || errno != ENOENT)
        return false;
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return true;
    const std::size_t length = static_cast<std::size_t>(slash - path) + 1; // "/" for the root
    MemPtr<char[]> folder(static_cast<char*>(mem_alloc(length + 1)));
    if (!folder)
        return false;
    std::memcpy(folder.get(), path, length);
    folder[length] = '\0';
    return stat(folder.get(), &info) == 0 && S_ISDIR(info.st_mode);
}

char* read_file_bytes(const char* path, std::uint64_t* size, FileIdentity* identity,
                      std::uint32_t* links, ReadNote* note) {
    ReadNote ignored;
    if (!note)
        note = &ignored;
    note->lacked_room = false;
    // Non-blocking, so that a FIFO cannot stall the run before it is refused.
    // Reading a tree need not dirty every inode with a new access time; only
    // the owner (or root) may ask for that, so others open the plain way.
    // Shared by the threads that read ahead.
    static std::atomic<bool> without_access_time{true}; // until the system refuses it
    UniqueFd fd;
    if (without_access_time.load(std::memory_order_relaxed)) {
        fd.reset(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOATIME));
        if (!fd && errno == EPERM)
            without_access_time.store(false, std::memory_order_relaxed);
    }
    if (!fd && !without_access_time.load(std::memory_order_relaxed))
        fd.reset(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        note->lacked_room = lacks_room(errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) >= SIZE_MAX)
        return nullptr;
    state_from(info, &note->state);
    std::size_t length = static_cast<std::size_t>(info.st_size);
    MemPtr<char[]> buffer(static_cast<char*>(mem_alloc(length + 1)));
    if (!buffer) {
        note->lacked_room = true;
        return nullptr;
    }
    std::size_t done = 0;
    while (done < length) {
        std::size_t chunk = length - done < kMaxIoChunk ? length - done : kMaxIoChunk;
        ssize_t got = read(fd.get(), buffer.get() + done, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            note->lacked_room = got < 0 && lacks_room(errno);
            return nullptr; // fewer bytes than the size said: not read in full
        }
        done += static_cast<std::size_t>(got);
    }
    buffer[length] = '\0';
    *size = length;
    if (identity) {
        identity->device = static_cast<std::uint64_t>(info.st_dev);
        identity->index = static_cast<std::uint64_t>(info.st_ino);
    }
    if (links)
        *links = static_cast<std::uint32_t>(info.st_nlink);
    return buffer.release();
}

char* final_path(const char* path) {
    // No longer path opens anyway.
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? mem_strdup(resolved) : nullptr;
}

bool leads_elsewhere(const char*) {
    return false;
}

bool is_exact_utf8_name(const char*) {
    return true;
}

namespace {

// Creates a new file NAME.srcmend-XXXXXX in the directory `dir_fd`, NAME being
// `name` cut where needed to keep within the name limit; writes the name
// used into `temp` (room for kMaxName + 1 bytes). Invalid when none can be
// made.

UniqueFd create_temp(int dir_fd, const char* name, char* temp) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::size_t keep = std::strlen(name);
    if (keep > kMaxName - kTempSuffixLength)
        keep = kMaxName - kTempSuffixLength;
    std::memcpy(temp, name, keep);
    std::memcpy(temp + keep, kTempMarker, kTempMarkerLength);
    char* letters = temp + keep + kTempMarkerLength;
    letters[kTempUniqueLength] = '\0';
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                               (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                               (static_cast<std::uint64_t>(getpid()) << 40);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        unique_letters(seed, static_cast<unsigned>(attempt), kLetters, letters);
        UniqueFd fd(openat(dir_fd, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd || errno != EEXIST)
            return fd;
    }
    return UniqueFd();
}

// Whether this process may set aside the sticky bit's rule that only the
// owner of a file (or of its folder) renames or removes it.
bool may_act_as_any_owner() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// Whether the folder lets a new file in and lets it take the original's
// name, and lets it be removed again: asked before anything is created
// there, since a folder that takes new files but refuses to remove them
// (append-only) would keep the temporary file for good.
bool folder_takes_replacement(int dir_fd, const struct stat& file) {
    struct stat folder;
    if (fstat(dir_fd, &folder) != 0 || faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    int flags = 0;
    if (ioctl(dir_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
        return false;
    const uid_t self = geteuid();
    if ((folder.st_mode & S_ISVTX) && file.st_uid != self && folder.st_uid != self &&
        !may_act_as_any_owner())
        return false;
    return true;
}

// Room on the disk for `size` bytes of the file, so that the rewrite cannot
// run out of it half-way. Where the filesystem cannot reserve, the part
// beyond the old end is written first, and cut off again if that fails.
bool reserve(int fd, std::size_t old_size, const NewText& text) {
    const std::size_t size = text.size();
    if (size == 0)
        return true;
    int result;
    while ((result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size))) != 0 &&
           errno == EINTR) {
    }
    if (result == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false; // no room, or a write error
    if (size <= old_size || text.write_from(fd, old_size))
        return true;
    (void)!ftruncate(fd, static_cast<off_t>(old_size));
    return false;
}

// Overwrites the file through `fd` and cuts it to the new length, for a
// folder that does not allow the replacement. A kill during the writes can
// leave it half written; nothing else can, once the room is reserved.
ReplaceResult rewrite_in_place(UniqueFd fd, std::size_t old_size, const NewText& text) {
    if (!reserve(fd.get(), old_size, text))
        return ReplaceResult::write_failed;
    bool ok =
        text.write_from(fd.get(), 0) &&
        (text.size() >= old_size || ftruncate(fd.get(), static_cast<off_t>(text.size())) == 0);
    ok = fd.close() && ok;
    return ok ? ReplaceResult::ok : ReplaceResult::write_failed;
}

} // namespace

namespace {

// Where a file is replaced: the folder that holds it, open, and its name
// there. Everything happens relative to the folder, so a name near the path
// limit still has room for the temporary file's longer one.
struct Place {
    MemPtr<char[]> target; // links resolved, cut into folder and name
    const char* folder = ".";
    const char* name = nullptr;
    UniqueFd dir;
    struct stat info; // the file, as opened for writing
    UniqueFd original;

    // The file that `path` finally names, open for writing: never replace
    // what could not be written in place, and let the system say what can
    // (permission bits do not tell an append-only or immutable file, nor a
    // read-only mount). Opening for writing without truncating changes
    // nothing. False: the file cannot be replaced.
    bool find(const char* path) {
        // A link is patched through: the temporary file sits beside its target.
        target.reset(resolve_links(path));
        if (!target)
            return false;
        char* slash = std::strrchr(target.get(), '/');
        name = slash ? slash + 1 : target.get();
        if (slash == target.get()) {
            folder = "/";
        } else if (slash) {
            *slash = '\0';
            folder = target.get();
        }
        dir.reset(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir || fstatat(dir.get(), name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            return false;
        original.reset(openat(dir.get(), name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        return original && fstat(original.get(), &info) == 0 && S_ISREG(info.st_mode);
    }

    // The new text in a temporary file beside the original, its name in
    // `temp`; `start_writing`: the system is asked to start putting it on
    // the disk. On failure nothing is left behind.
    ReplaceResult write_temp(const NewText& text, char* temp, bool start_writing) {
        UniqueFd fd = create_temp(dir.get(), name, temp);
        if (!fd)
            return ReplaceResult::open_failed;
        // Owner first: changing it may clear the set-id bits that fchmod restores.
        if (fchown(fd.get(), info.st_uid, info.st_gid) != 0) {
            // Not permitted for others' files: the replacement is then ours.
        }
        bool ok = fchmod(fd.get(), info.st_mode & 07777) == 0 && text.write_from(fd.get(), 0);
        // ext4 does this itself when the rename replaces a file, on the
        // thread that renames; asked here, the rename that commits it later
        // finds the blocks placed already.
        if (ok && start_writing)
            (void)sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        ok = fd.close() && ok;
        if (ok)
            return ReplaceResult::ok;
        unlinkat(dir.get(), temp, 0);
        return ReplaceResult::write_failed;
    }
};

ReplaceResult replace_once(const char* path, const NewText& text, ReplacedCloser* closer) {
    Place place;
    if (!place.find(path))
        return ReplaceResult::open_failed;
    const std::size_t old_size = static_cast<std::size_t>(place.info.st_size);
    if (!folder_takes_replacement(place.dir.get(), place.info))
        return rewrite_in_place(std::move(place.original), old_size, text);
    // Kept open through the rename when a closer takes it: then the rename
    // does not free the old text's blocks, the last close does.
    if (!closer)
        place.original.reset();

    char temp[kMaxName + 1];
    const ReplaceResult written = place.write_temp(text, temp, false);
    if (written != ReplaceResult::ok)
        return written;
    if (renameat(place.dir.get(), temp, place.dir.get(), place.name) != 0) {
        const int error = errno;
        unlinkat(place.dir.get(), temp, 0);
        errno = error;
        return ReplaceResult::write_failed;
    }
    if (place.original)
        closer->keep(place.original.release());
    return ReplaceResult::ok;
}

// What another attempt may find once a room keeper has given back some.
bool lacked_room(int error) {
    return error == ENOSPC || error == EDQUOT || lacks_room(error);
}

} // namespace

bool rewritten_in_place(const char* path) {
    MemPtr<char[]> target(resolve_links(path));
    if (!target)
        return false;
    char* slash = std::strrchr(target.get(), '/');
    const char* folder = slash == target.get() ? "/" : slash ? target.get() : ".";
    const char* name = slash ? slash + 1 : target.get();
    if (slash && slash != target.get())
        *slash = '\0';
    UniqueFd dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    return dir && fstatat(dir.get(), name, &info, 0) == 0 && S_ISREG(info.st_mode) &&
           !folder_takes_replacement(dir.get(), info);
}

ReplaceResult replace_file(const char* path, const char* head, std::size_t head_size,
                           const char* tail, std::size_t tail_size, const WriteBackAid& aid) {
    const NewText text = {head, head_size, tail, tail_size};
    // The step that fails leaves errno as the system set it (what cleans up
    // after it keeps it): what a keeper gives back is what it lacked.
    errno = 0;
    ReplaceResult result = replace_once(path, text, aid.closer);
    // A failed attempt leaves everything as it was.
    if (result != ReplaceResult::ok && aid.room && lacked_room(errno) && aid.room->release_room())
        result = replace_once(path, text, aid.closer);
    return result;
}

struct StagedFolder {
    int fd;
    dev_t device;
    ino_t inode;
    long users; // staged files in it
    StagedFolder* next;
};

namespace {

// The folders that hold staged files, each open once however many files
// wait in it, and no more of them than a quarter of what the process may
// open, so that the files at their turns find descriptors.
std::mutex folders_mutex;
StagedFolder* folders = nullptr;
long folder_count = 0;

// The folder of `info` with one more user; null when it cannot be had.
// Takes `dir` when it opens a new one.
StagedFolder* use_folder(const struct stat& info, UniqueFd& dir) {
    std::lock_guard<std::mutex> lock(folders_mutex);
    for (StagedFolder* folder = folders; folder; folder = folder->next) {
        if (folder->device == info.st_dev && folder->inode == info.st_ino) {
            ++folder->users;
            return folder;
        }
    }
    if (folder_count >= open_files_allowed() / 4)
        return nullptr;
    void* block = mem_alloc(sizeof(StagedFolder));
    if (!block)
        return nullptr;
    folders = new (block) StagedFolder{dir.release(), info.st_dev, info.st_ino, 1, folders};
    ++folder_count;
    return folders;
}

void let_go(StagedFolder* folder) {
    if (!folder)
        return;
    std::lock_guard<std::mutex> lock(folders_mutex);
    if (--folder->users > 0)
        return;
    StagedFolder** link = &folders;
    while (*link != folder)
        link = &(*link)->next;
    *link = folder->next;
    --folder_count;
    close(folder->fd);
    mem_free(folder);
}

} // namespace

long open_files_allowed() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > (1u << 20))
        return 1L << 20;
    return static_cast<long>(limit.rlim_cur);
}

StagedReplacement::~StagedReplacement() {
    discard();
}

void StagedReplacement::discard() {
    if (temp_)
        unlinkat(folder_->fd, temp_, 0);
    let_go(folder_);
    folder_ = nullptr;
    mem_free(temp_);
    mem_free(target_);
    temp_ = nullptr;
    target_ = nullptr;
}

namespace {

// A write past the file-size limit raises SIGXFSZ, which ends the process
// unless ignored. Ahead of its turn such a write must only fail: the write
// back at its turn then meets the limit where a run without staging does.
class FileSizeSignalHeld {
  public:
    FileSizeSignalHeld() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &signals_, &before_);
    }
    FileSizeSignalHeld(const FileSizeSignalHeld&) = delete;
    FileSizeSignalHeld& operator=(const FileSizeSignalHeld&) = delete;
    ~FileSizeSignalHeld() {
        const struct timespec now = {0, 0};
        while (sigtimedwait(&signals_, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

  private:
    sigset_t signals_;
    sigset_t before_;
};

} // namespace

bool StagedReplacement::stage(const char* path, const char* head, std::size_t head_size,
                              const char* tail, std::size_t tail_size) {
    discard();
    const FileSizeSignalHeld held;
    const NewText text = {head, head_size, tail, tail_size};
    Place place;
    // Whatever the rename alone could not do is left to replace_file.
    if (!place.find(path) || !folder_takes_replacement(place.dir.get(), place.info))
        return false;
    place.original.reset();
    struct stat folder_info;
    char temp[kMaxName + 1];
    MemPtr<char[]> target(mem_strdup(place.name));
    if (fstat(place.dir.get(), &folder_info) != 0 || !target ||
        place.write_temp(text, temp, true) != ReplaceResult::ok)
        return false;
    temp_ = mem_strdup(temp);
    StagedFolder* folder = temp_ ? use_folder(folder_info, place.dir) : nullptr;
    if (!folder) {
        // Still open: a folder of its own would have taken it.
        unlinkat(place.dir.get(), temp, 0);
        mem_free(temp_);
        temp_ = nullptr;
        return false;
    }
    folder_ = folder;
    target_ = target.release();
    return true;
}

bool StagedReplacement::commit(ReplacedCloser* closer) {
    if (!temp_)
        return false;
    // As replace_once: the original stays open for the closer to close.
    UniqueFd original;
    if (closer)
        original.reset(openat(folder_->fd, target_, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (renameat(folder_->fd, temp_, folder_->fd, target_) != 0) {
        discard();
        return false;
    }
    mem_free(temp_);
    temp_ = nullptr;
    discard();
    if (original)
        closer->keep(original.release());
    return true;
}

void close_replaced(std::intptr_t handle) {
    close(static_cast<int>(handle));
}
