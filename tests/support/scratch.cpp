#include "support/scratch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SRCMEND_BINARY
#error "SRCMEND_BINARY must name the binary under test"
#endif

const char kBanner[] = "Your Qt is about to be patched so it could be compiled with MSVC 6.0\n"
                       "This may potentionally result in dammage to any of files in specified\n"
                       "directory. Make sure you have backup.\n";

std::string question(const std::string& root) {
    return "are you sure you want to patch files in '" + root + "'? [y/n]\n";
}

std::string progress(const std::string& path, const std::string& size) {
    return "reading '" + path + "' (" + size + "B)        \r";
}

bool running_as_root() {
    return geteuid() == 0;
}

static void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

Scratch::Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/srcmend-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        fail("mkdtemp");
    root_ = buffer.data();
    // Runs as nobody need to reach the tree.
    chmod(root_.c_str(), 0755);
}

Scratch::~Scratch() {
    remove_tree(root_);
}

void Scratch::write(const std::string& relative, const std::string& bytes) const {
    std::string full = path(relative);
    std::size_t slash = full.rfind('/');
    make_dirs(full.substr(0, slash));
    write_file(full, bytes);
}

void Scratch::mkdir(const std::string& relative) const {
    make_dirs(path(relative));
}

std::string read_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        fail("open " + path);
    std::string bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        fail("create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            fail("write " + path);
        done += static_cast<std::size_t>(put);
    }
    close(fd);
}

void make_dirs(const std::string& path) {
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    bool absolute = !path.empty() && path[0] == '/';
    bool first = true;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += (first && !absolute) ? part : "/" + part;
        first = false;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            fail("mkdir " + partial);
    }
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

static void collect(const std::string& root, const std::string& relative,
                    std::map<std::string, std::string>& files, std::ostringstream* listing) {
    std::string directory = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        if (lstat((root + "/" + rel).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            if (listing)
                *listing << "  " << rel << "/\n";
            collect(root, rel, files, listing);
        } else if (S_ISREG(info.st_mode)) {
            std::string bytes = read_file(root + "/" + rel);
            if (listing)
                *listing << "  " << rel << " (" << bytes.size() << " bytes)\n";
            files[rel] = bytes;
        } else if (listing) {
            *listing << "  " << rel << (S_ISLNK(info.st_mode) ? " (link)\n" : " (special)\n");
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
        chmod(copy.c_str(), 0755);
        binary = copy;
    }
    pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(125);
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                   static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.stack_limit >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(options.stack_limit),
                                   static_cast<rlim_t>(options.stack_limit)};
            setrlimit(RLIMIT_STACK, &limit);
        }
        if (options.as_nobody) {
            gid_t group = 65534;
            if (setgroups(1, &group) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(125);
        }
        std::vector<char*> argv;
        argv.push_back(binary.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(126);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
