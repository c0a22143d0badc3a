#include "support/scratch.h"

#include "support/scratch_platform.h"
#include "support/tool_child-posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SRCMEND_BINARY
#error "SRCMEND_BINARY must name the binary under test"
#endif

const char kDirSep = '/';

namespace {

// The user and group runs as nobody take.
constexpr uid_t kNobody = 65534;

// Ends a child before its exec with `status` (125 for the setup, 126 for the
// exec itself), after telling `fd` which step failed and errno. Only
// async-signal-safe calls: the test may run threads.
[[noreturn]] void child_failed(int fd, const char* step, int status = 125) {
    const int error = errno;
    char number[16];
    int length = 0;
    for (int value = error; length == 0 || value > 0; value /= 10)
        number[length++] = static_cast<char>('0' + value % 10);
    const char prefix[] = "srcmend test support, in the child before exec: ";
    const char middle[] = " failed, errno ";
    (void)!write(fd, prefix, sizeof prefix - 1);
    (void)!write(fd, step, std::strlen(step));
    (void)!write(fd, middle, sizeof middle - 1);
    while (length > 0)
        (void)!write(fd, &number[--length], 1);
    (void)!write(fd, "\n", 1);
    _exit(status);
}

// Puts `plumbing` in place of descriptor `fd` (the run's file is there).
void plumb(int fd, Plumbing plumbing, const std::string& path, int report) {
    int other = -1;
    switch (plumbing) {
    case Plumbing::file:
        return;
    case Plumbing::closed:
        close(fd);
        return;
    case Plumbing::full:
        other = open("/dev/full", O_WRONLY);
        break;
    case Plumbing::read_only:
        other = open(path.c_str(), O_RDONLY);
        break;
    case Plumbing::broken_pipe: {
        int ends[2];
        if (pipe(ends) != 0)
            child_failed(report, "pipe");
        close(ends[0]);
        other = ends[1];
        if (signal(SIGPIPE, SIG_IGN) == SIG_ERR)
            child_failed(report, "ignore SIGPIPE");
        break;
    }
    }
    if (other < 0 || dup2(other, fd) < 0)
        child_failed(report, "set up a standard stream");
    close(other);
}

// Execs `binary` with `args` in the child; a failure is told on `report`.
[[noreturn]] void exec_tool(std::string binary, std::vector<std::string> args, int report) {
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    child_failed(report, "execv the binary under test", 126);
}

// Starts the binary under test with stdin from `in_path` (empty: /dev/null),
// stdout on `out` (-1: /dev/null) and stderr on /dev/null; `setup` runs last
// before the exec. Failures before the exec are told on the test's stderr.
pid_t start_child(const std::vector<std::string>& args, const std::string& in_path, int out,
                  const std::function<void()>& setup) {
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child != 0)
        return child;
    const int in = open(in_path.empty() ? "/dev/null" : in_path.c_str(), O_RDONLY);
    if (in < 0)
        child_failed(2, "open stdin file");
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0)
        child_failed(2, "open /dev/null");
    if (dup2(in, 0) < 0 || dup2(out < 0 ? null : out, 1) < 0)
        child_failed(2, "dup2 stdin and stdout");
    const int test_stderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (test_stderr < 0 || dup2(null, 2) < 0)
        child_failed(2, "dup2 stderr");
    setup();
    exec_tool(SRCMEND_BINARY, args, test_stderr);
}

} // namespace

pid_t start_tool(const std::vector<std::string>& args, int out,
                 const std::function<void()>& setup) {
    return start_child(args, "", out, setup);
}

bool can_plumb(Plumbing) {
    return true;
}

void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool running_as_root() {
    return geteuid() == 0;
}

std::string make_scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/srcmend-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        fail("mkdtemp");
    // Runs as nobody need to reach the tree.
    chmod(buffer.data(), 0755);
    return buffer.data();
}

bool creation_time_is_real() {
    return true;
}

std::string verbatim(const std::string& path) {
    return path;
}

void make_one_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        fail("mkdir " + path);
}

std::vector<ListedEntry> list_entries(const std::string& directory) {
    std::vector<ListedEntry> entries;
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return entries;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        if (lstat((directory + "/" + name).c_str(), &info) != 0)
            continue;
        EntryKind kind = S_ISDIR(info.st_mode)   ? EntryKind::directory
                         : S_ISREG(info.st_mode) ? EntryKind::file
                         : S_ISLNK(info.st_mode) ? EntryKind::link
                                                 : EntryKind::special;
        entries.push_back({name, kind});
    }
    closedir(dir);
    return entries;
}

static int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    // Tests may leave directories without permissions; give them back.
    chmod(path, 0700);
    remove(path);
    return 0;
}

void remove_tree(const std::string& path) {
    // Open the folders first so the depth-first removal can enter them.
    nftw(
        path.c_str(),
        [](const char* p, const struct stat* s, int type, struct FTW*) {
            if (type == FTW_D || type == FTW_DNR)
                chmod(p, 0700);
            (void)s;
            return 0;
        },
        64, FTW_PHYS);
    nftw(path.c_str(), remove_one, 64, FTW_DEPTH | FTW_PHYS);
}

bool make_link(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) != 0)
        fail("symlink " + link);
    return true;
}

std::string file_fingerprint(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        fail("stat " + path);
    std::ostringstream text;
    text << "dev " << info.st_dev << " inode " << info.st_ino << " mtime " << info.st_mtim.tv_sec
         << "." << info.st_mtim.tv_nsec << " ctime " << info.st_ctim.tv_sec << "."
         << info.st_ctim.tv_nsec;
    return text.str();
}

void set_file_times(const std::string& path, long long seconds) {
    struct timeval times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    if (utimes(path.c_str(), times) != 0)
        fail("utimes " + path);
}

std::string kept_metadata(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        fail("stat " + path);
    std::ostringstream text;
    text << "mode " << std::oct << (info.st_mode & 07777);
    return text.str();
}

std::string give_unusual_metadata(const std::string& path) {
    if (chmod(path.c_str(), 0640) != 0)
        fail("chmod " + path);
    return "mode 640";
}

RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options) {
    Scratch io;
    std::string in_path = io.path("stdin"), out_path = io.path("stdout"),
                err_path = io.path("stderr");
    write_file(in_path, options.input);
    std::string binary = options.binary.empty() ? SRCMEND_BINARY : options.binary;
    if (options.as_nobody) {
        // The build folder may be closed to other users; run a copy from here.
        std::string copy = io.path("srcmend");
        write_file(copy, read_file(binary));
        if (chmod(copy.c_str(), 0755) != 0)
            fail("chmod " + copy);
        binary = copy;
    }
    pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        // Until stderr is the run's, a failure is told on the test's own.
        int in = open(in_path.c_str(), O_RDONLY);
        if (in < 0)
            child_failed(2, "open stdin file");
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0)
            child_failed(2, "open stdout file");
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0)
            child_failed(2, "open stderr file");
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0)
            child_failed(err, "dup2 stdin and stdout");
        if (dup2(err, 2) < 0)
            child_failed(err, "dup2 stderr");
        // The run gets only its three: a test of its descriptor limit counts on it.
        for (const int fd : {in, out, err}) {
            if (fd > 2)
                close(fd);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            child_failed(2, "chdir to the run's folder");
        if (options.file_size_limit >= 0) {
            if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
                child_failed(2, "ignore SIGXFSZ");
            struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                   static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                child_failed(2, "setrlimit RLIMIT_FSIZE");
        }
        if (options.stack_limit >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(options.stack_limit),
                                   static_cast<rlim_t>(options.stack_limit)};
            if (setrlimit(RLIMIT_STACK, &limit) != 0)
                child_failed(2, "setrlimit RLIMIT_STACK");
        }
        const struct {
            long value;
            int resource;
            const char* step;
        } kLimits[] = {
            {options.open_files_limit, RLIMIT_NOFILE, "setrlimit RLIMIT_NOFILE"},
            {options.address_space_limit, RLIMIT_AS, "setrlimit RLIMIT_AS"},
        };
        for (const auto& limit : kLimits) {
            const struct rlimit value = {static_cast<rlim_t>(limit.value),
                                         static_cast<rlim_t>(limit.value)};
            if (limit.value >= 0 && setrlimit(limit.resource, &value) != 0)
                child_failed(2, limit.step);
        }
        if (options.as_nobody) {
            gid_t group = kNobody;
            if (setgroups(1, &group) != 0)
                child_failed(2, "setgroups to nobody's group");
            if (setgid(kNobody) != 0)
                child_failed(2, "setgid to nobody");
            if (setuid(kNobody) != 0)
                child_failed(2, "setuid to nobody");
        }
        // Last, and stderr last of all: until then a failure can be told.
        plumb(0, options.in, in_path, err);
        plumb(1, options.out, out_path, err);
        plumb(2, options.err, err_path, err);
        // The run's files are reachable through 0, 1 and 2 alone, so that a
        // closed one is the lowest free descriptor.
        close(in);
        close(out);
        close(err);
        exec_tool(binary, args, 2);
    }
    int status = 0;
    struct rusage usage = {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    RunResult result;
    result.peak_memory_kib = usage.ru_maxrss;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolRun::ToolRun(const std::vector<std::string>& args, const std::string& input_path)
    : process_(start_child(args, input_path, -1, [] {})) {}

ToolRun::~ToolRun() {
    if (!waited_) {
        kill();
        int status = 0;
        wait(&status);
    }
}

void ToolRun::kill() {
    if (!waited_)
        ::kill(static_cast<pid_t>(process_), SIGKILL);
}

bool ToolRun::wait(int* status) {
    int raw = 0;
    while (waitpid(static_cast<pid_t>(process_), &raw, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
}

QuickFolder::QuickFolder(const std::string& path, int megabytes) : root_(path) {
    make_dirs(path);
    std::string options = "size=" + std::to_string(megabytes) + "m";
    mounted_ =
        running_as_root() && mount("srcmend", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

QuickFolder::~QuickFolder() {
    if (mounted_)
        umount2(root_.c_str(), MNT_DETACH);
}
