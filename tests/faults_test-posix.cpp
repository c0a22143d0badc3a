// Faults on disk only POSIX can make here: a full filesystem, a read-only
// mount, permission bits, directories that cannot be listed, and a file that
// changes at the exact moment its directory has been listed.
#include "faults_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A mount inside a scratch folder, gone when the test ends.
class Mount {
  public:
    Mount(const std::string& source, const std::string& target, const char* type,
          unsigned long flags, const char* data)
        : target_(target) {
        make_dirs(target);
        mounted_ = mount(source.c_str(), target.c_str(), type, flags, data) == 0;
        if (!mounted_)
            error_ = std::strerror(errno);
    }
    ~Mount() {
        if (mounted_)
            umount2(target_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool remount(unsigned long flags) {
        return mount("none", target_.c_str(), nullptr, MS_REMOUNT | flags, nullptr) == 0;
    }

  private:
    std::string target_;
    bool mounted_ = false;
    std::string error_;
};

#define REQUIRE_ROOT()                                                                             \
    if (!running_as_root())                                                                        \
    GTEST_SKIP() << "needs root: mounts and privilege drops"

RunOptions as_nobody() {
    RunOptions options = answering("y");
    options.as_nobody = true;
    return options;
}

void give_to_nobody(const std::string& root) {
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) {
            return lchown(path, 65534, 65534);
        },
        16, FTW_PHYS);
}

TEST(DiskFaults, FilesystemFillsDuringARewrite) {
    REQUIRE_ROOT();
    Scratch scratch;
    Mount tmpfs("srcmend", scratch.path("mnt"), "tmpfs", 0, "size=2m");
    ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
    const std::string root = scratch.path("mnt");
    const std::string big = kChanged + std::string(400000, ' ') + "\n";
    write_file(root + "/a.h", kChanged);
    write_file(root + "/b.h", big);
    write_file(root + "/c.h", kChanged);
    // Leave room for a small file's copy, not for the big one's.
    struct statvfs room;
    ASSERT_EQ(statvfs(root.c_str(), &room), 0);
    const std::size_t free_bytes = room.f_bavail * room.f_bsize;
    ASSERT_GT(free_bytes, 100000u);
    write_file(root + "/fill", std::string(free_bytes - 64 * 1024, 'f'));
    const auto before = snapshot(root);

    RunResult r = run_tool({root}, answering("y"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, failure("error: error writing file\n", root + "/b.h"));
    EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h") +
                         progress(root + "/b.h", "390.65 k") + kNotice + "\n");
    auto after = snapshot(root);
    EXPECT_EQ(after["a.h"], kRepaired);
    after["a.h"] = before.at("a.h");
    EXPECT_EQ(tree_differences(before, after), "");
}

// Room for one file's new copy at a time: each rewrite needs the room that
// the one before it gave back when its old text went. Threads that free old
// texts later must not make a run fail that the plain run gets through.
TEST(DiskFaults, EachRewriteNeedsTheRoomTheLastOneGaveBack) {
    REQUIRE_ROOT();
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        Scratch scratch;
        Mount tmpfs("srcmend", scratch.path("mnt"), "tmpfs", 0, "size=8m");
        ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
        const std::string root = scratch.path("mnt");
        const std::string text = kChanged + std::string(300000, ' ') + "\n";
        std::string expected_out = question(root);
        for (char name = 'a'; name <= 'p'; ++name) {
            write_file(root + "/" + name + ".h", text);
            expected_out += progress(root + "/" + name + ".h", "292.99 k") + kNotice + "\n";
        }
        struct statvfs room;
        ASSERT_EQ(statvfs(root.c_str(), &room), 0);
        const std::size_t free_bytes = room.f_bavail * room.f_bsize;
        ASSERT_GT(free_bytes, 500000u);
        write_file(root + "/fill", std::string(free_bytes - 400 * 1024, 'f'));

        RunResult r = run_tool({"-j", jobs, root}, answering("y"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, kBanner);
        EXPECT_EQ(r.out, expected_out + kClosing);
        for (char name = 'a'; name <= 'p'; ++name)
            EXPECT_TRUE(read_file(root + "/" + name + ".h") ==
                        kRepaired + std::string(300000, ' ') + "\n")
                << name;
        EXPECT_TRUE(temp_files(root).empty());
    }
}

TEST(DiskFaults, NoInodeLeftForTheTemporaryFile) {
    REQUIRE_ROOT();
    Scratch scratch;
    Mount tmpfs("srcmend", scratch.path("mnt"), "tmpfs", 0, "size=1m,nr_inodes=16");
    ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
    const std::string root = scratch.path("mnt");
    write_file(root + "/a.h", kChanged);
    for (int i = 0;; ++i) {
        std::string name = root + "/fill" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
        close(fd);
    }
    const auto before = snapshot(root);
    RunResult r = run_tool({root}, answering("y"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, failure("error: error opening file for writing\n", root + "/a.h"));
    EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h"));
    EXPECT_EQ(tree_differences(before, snapshot(root)), "");
}

TEST(DiskFaults, ReadOnlyMount) {
    REQUIRE_ROOT();
    Scratch scratch;
    scratch.write("src/a.h", "int a;\n");
    scratch.write("src/b.h", kChanged);
    scratch.write("src/c.h", kChanged);
    Mount bind(scratch.path("src"), scratch.path("ro"), nullptr, MS_BIND, nullptr);
    ASSERT_TRUE(bind.ok()) << bind.error();
    ASSERT_TRUE(bind.remount(MS_BIND | MS_RDONLY));
    const std::string root = scratch.path("ro");
    const auto before = snapshot(root);

    RunResult r = run_tool({root}, answering("y"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, failure("error: error opening file for writing\n", root + "/b.h"));
    EXPECT_EQ(r.out,
              question(root) + progress(root + "/a.h", "7.00 ") + changed_output(root + "/b.h"));
    EXPECT_EQ(tree_differences(before, snapshot(root)), "");
}

// Permission bits only stop an ordinary user: these runs drop to nobody.
TEST(DiskFaults, PermissionBits) {
    REQUIRE_ROOT();
    struct Case {
        const char* what;
        mode_t file_mode;
        mode_t dir_mode;
        const char* message;
    } cases[] = {
        {"read-only file", 0444, 0755, "error: error opening file for writing\n"},
        {"unreadable file", 0222, 0755, "error: error reading file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string root = scratch.path("t");
        scratch.write("t/a.h", kChanged);
        scratch.write("t/d/b.h", kChanged);
        scratch.write("t/d/c.h", kChanged);
        give_to_nobody(root);
        ASSERT_EQ(chmod(scratch.path("t/d/b.h").c_str(), c.file_mode), 0);
        ASSERT_EQ(chmod(scratch.path("t/d").c_str(), c.dir_mode), 0);
        auto expected = snapshot(root);
        expected["a.h"] = kRepaired;

        RunResult r = run_tool({root}, as_nobody());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, failure(c.message, root + "/d/b.h"));
        std::string b_output = c.file_mode == 0222 ? "" : changed_output(root + "/d/b.h");
        EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h") + b_output);
        chmod(scratch.path("t/d/b.h").c_str(), 0644); // to let the snapshot read it
        EXPECT_EQ(tree_differences(expected, snapshot(root)), "");
    }
}

TEST(DiskFaults, ReplacementKeepsModeAndOwner) {
    REQUIRE_ROOT();
    Scratch scratch;
    scratch.write("a.h", kChanged);
    const std::string path = scratch.path("a.h");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 02640), 0);
    RunResult r = run_tool({scratch.root()}, answering("y"));
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 02640u);
    EXPECT_EQ(read_file(path), kRepaired);
}

// A directory that cannot be listed yields nothing, and the run goes on.
TEST(DiskFaults, UnlistableDirectories) {
    REQUIRE_ROOT();
    for (mode_t mode : {0000, 0300}) {
        SCOPED_TRACE(mode);
        Scratch scratch;
        const std::string root = scratch.path("t");
        scratch.write("t/a.h", kChanged);
        scratch.write("t/d/b.h", kChanged);
        scratch.write("t/d/e/c.h", kChanged);
        scratch.write("t/z.h", kChanged);
        give_to_nobody(root);
        ASSERT_EQ(chmod(scratch.path("t/d").c_str(), mode), 0);
        RunResult r = run_tool({root}, as_nobody());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kBanner);
        EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h") +
                             changed_output(root + "/z.h") + kClosing);
        ASSERT_EQ(chmod(scratch.path("t/d").c_str(), 0755), 0);
        EXPECT_EQ(read_file(scratch.path("t/a.h")), kRepaired);
        EXPECT_EQ(read_file(scratch.path("t/z.h")), kRepaired);
        EXPECT_EQ(read_file(scratch.path("t/d/b.h")), kChanged);
        EXPECT_EQ(read_file(scratch.path("t/d/e/c.h")), kChanged);
        EXPECT_TRUE(temp_files(root).empty());
    }
    // The root itself.
    Scratch scratch;
    scratch.write("t/a.h", kChanged);
    ASSERT_EQ(chmod(scratch.path("t").c_str(), 0), 0);
    RunResult r = run_tool({scratch.path("t")}, as_nobody());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, question(scratch.path("t")) + kClosing);
    ASSERT_EQ(chmod(scratch.path("t").c_str(), 0755), 0);
    EXPECT_EQ(read_file(scratch.path("t/a.h")), kChanged);
}

// A directory that can be listed but not searched: every name in it reaches
// the selection with the type the listing gives, so a source file there
// cannot be read and ends the run, and a folder there is not read as a file.
TEST(DiskFaults, ListedButNotSearchableDirectories) {
    REQUIRE_ROOT();
    for (mode_t mode : {0400, 0600}) {
        for (bool with_source : {true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (with_source ? " with b.h" : " without"));
            Scratch scratch;
            const std::string root = scratch.path("t");
            scratch.write("t/a.h", kChanged);
            if (with_source)
                scratch.write("t/d/b.h", kChanged);
            scratch.write("t/d/e.h/c.h", kChanged);
            scratch.write("t/d/notes.txt", "");
            scratch.write("t/z.h", kChanged);
            give_to_nobody(root);
            ASSERT_EQ(chmod(scratch.path("t/d").c_str(), mode), 0);
            RunResult r = run_tool({root}, as_nobody());
            const std::string done =
                question(root) + changed_output(root + "/a.h") + changed_output(root + "/z.h");
            if (with_source) {
                EXPECT_EQ(r.status, 255);
                EXPECT_EQ(r.err, failure("error: error reading file\n", root + "/d/b.h"));
                EXPECT_EQ(r.out, done);
            } else {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, kBanner);
                EXPECT_EQ(r.out, done + kClosing);
            }
            ASSERT_EQ(chmod(scratch.path("t/d").c_str(), 0755), 0);
            EXPECT_EQ(read_file(scratch.path("t/d/e.h/c.h")), kChanged);
            EXPECT_TRUE(temp_files(root).empty());
        }
    }
}

// Sets inode flags (as chattr does) and takes them off again at the end,
// so that the scratch folder can be removed.
class InodeFlags {
  public:
    InodeFlags(const std::string& path, int flags) : path_(path), flags_(flags) {
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int current = 0;
        set_ = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
        current |= flags;
        set_ = set_ && ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
        if (!set_)
            error_ = std::strerror(errno);
        if (fd >= 0)
            close(fd);
    }
    ~InodeFlags() { lift(); }
    void lift() {
        if (!set_)
            return;
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int current = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &current) == 0) {
            current &= ~flags_;
            ioctl(fd, FS_IOC_SETFLAGS, &current);
        }
        if (fd >= 0)
            close(fd);
        set_ = false;
    }
    bool ok() const { return set_; }
    const std::string& error() const { return error_; }

  private:
    std::string path_;
    int flags_;
    bool set_ = false;
    std::string error_;
};

ino_t inode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A file that cannot be written in place is never replaced, whatever its
// permission bits say; nothing is made beside it.
TEST(DiskFaults, AppendOnlyAndImmutableFiles) {
    REQUIRE_ROOT();
    for (int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
        SCOPED_TRACE(flag == FS_APPEND_FL ? "append-only" : "immutable");
        Scratch scratch;
        const std::string root = scratch.path("t");
        scratch.write("t/b.h", kChanged);
        InodeFlags flags(root + "/b.h", flag);
        if (!flags.ok())
            GTEST_SKIP() << "inode flags cannot be set here: " << flags.error();
        RunResult r = run_tool({root}, answering("y"));
        flags.lift();
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, failure("error: error opening file for writing\n", root + "/b.h"));
        EXPECT_EQ(r.out, question(root) + changed_output(root + "/b.h"));
        EXPECT_EQ(tree_differences({{"b.h", kChanged}}, snapshot(root)), "");
    }
}

// Texts whose repairs make them longer, shorter and keep their length.
const char kGrows[] = "for_each(int v, values) sum += v;\n";
const char kShrinks[] = "a std::rel_ops::b and std::rel_ops::c, then more text\n";

void write_three_files(const Scratch& scratch) {
    scratch.write("t/d/c.h", kChanged);
    scratch.write("t/d/g.cpp", kGrows);
    scratch.write("t/d/s.h", kShrinks);
}

// Where the folder does not let a new file take the original's name (nor
// lets it be removed again), a file that can be written is rewritten in
// place: same output, same bytes as a run where the folder allows it, the
// same inode, and nothing left beside it. Where the folder allows it, the
// file is replaced.
TEST(FolderRefusingTheReplacement, FileIsRewrittenInPlace) {
    REQUIRE_ROOT();
    struct Case {
        const char* what;
        int flags;       // on the folder
        mode_t dir_mode; // of the folder
        bool for_nobody; // the tree belongs to nobody
        bool as_nobody;  // the run
        bool in_place;
    } cases[] = {
        {"read-only folder", 0, 0555, true, true, true},
        {"append-only folder", FS_APPEND_FL, 0755, false, false, true},
        {"immutable folder", FS_IMMUTABLE_FL, 0755, false, false, true},
        {"sticky folder, someone else's files", 0, 01777, false, true, true},
        {"sticky folder, one's own files", 0, 01777, true, true, false},
        {"sticky folder, someone else's files, as root", 0, 01777, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string root = scratch.path("t");
        const std::string d = root + "/d";
        write_three_files(scratch);
        const RunResult plain = run_tool({root}, answering("y"));
        ASSERT_EQ(plain.status, 0) << plain.err;
        const auto expected = snapshot(root);
        write_three_files(scratch);
        if (c.for_nobody) {
            give_to_nobody(root);
        } else {
            for (const char* name : {"/c.h", "/g.cpp", "/s.h"})
                ASSERT_EQ(chmod((d + name).c_str(), 0666), 0);
        }
        ASSERT_EQ(chmod(d.c_str(), c.dir_mode), 0);
        InodeFlags flags(d, c.flags);
        if (c.flags && !flags.ok())
            GTEST_SKIP() << "inode flags cannot be set here: " << flags.error();
        std::map<std::string, ino_t> inodes;
        for (const char* name : {"c.h", "g.cpp", "s.h"})
            inodes[name] = inode_of(d + "/" + name);

        RunResult r = run_tool({root}, c.as_nobody ? as_nobody() : answering("y"));
        flags.lift();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, plain.err);
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(tree_differences(expected, snapshot(root)), "");
        EXPECT_EQ(list_names(d), (std::vector<std::string>{"c.h", "g.cpp", "s.h"}));
        for (const auto& [name, inode] : inodes)
            EXPECT_EQ(inode_of(d + "/" + name) == inode, c.in_place) << name;
    }
}

// In place, the room for the longer text is taken before the first byte is
// written: a full disk leaves the file as it was and gives the writing error.
TEST(FolderRefusingTheReplacement, FullDiskLeavesTheFileUntouched) {
    REQUIRE_ROOT();
    Scratch scratch;
    Mount tmpfs("srcmend", scratch.path("mnt"), "tmpfs", 0, "size=256k");
    ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
    const std::string root = scratch.path("mnt") + "/t";
    make_dirs(root);
    // One page of text that the loop rewrite makes longer than a page.
    std::string text = kGrows;
    text += std::string(4096 - text.size(), ' ');
    write_file(root + "/g.cpp", text);
    give_to_nobody(root);
    ASSERT_EQ(chmod(root.c_str(), 0555), 0);
    {
        int fd = open((scratch.path("mnt") + "/fill").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const std::string page(4096, 'f');
        while (write(fd, page.data(), page.size()) > 0) {
        }
        close(fd);
    }
    RunResult r = run_tool({root}, as_nobody());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, failure("error: error writing file\n", root + "/g.cpp"));
    EXPECT_EQ(r.out, question(root) + progress(root + "/g.cpp", "4.00 k") +
                         "\npatch: for_each fix (ln 1. col 2)\n");
    EXPECT_EQ(tree_differences({{"g.cpp", text}}, snapshot(root)), "");
}

// Holds the tool at the moment a directory has been read to its end (the
// second read of its listing, the one that finds no more names), runs
// `action`, then lets it go on. The kernel blocks the reading process until
// the answer, so the moment is exact.
class AfterListing {
  public:
    AfterListing(const std::string& directory, std::function<void()> action)
        : action_(std::move(action)) {
        fan_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (fan_ < 0 || fanotify_mark(fan_, FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_ONDIR, AT_FDCWD,
                                      directory.c_str()) != 0) {
            error_ = std::strerror(errno);
            return;
        }
        thread_ = std::thread([this] { answer(); });
    }
    ~AfterListing() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fan_ >= 0)
            close(fan_);
    }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool fired() const { return fired_; }

  private:
    void answer() {
        int reads = 0;
        while (!stop_) {
            struct pollfd wait_for = {fan_, POLLIN, 0};
            if (poll(&wait_for, 1, 20) <= 0)
                continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t got = read(fan_, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
                if (++reads == 2) {
                    action_();
                    fired_ = true;
                }
                struct fanotify_response response = {event->fd, FAN_ALLOW};
                (void)!write(fan_, &response, sizeof response);
                if (event->fd >= 0)
                    close(event->fd);
            }
        }
    }

    int fan_ = -1;
    std::function<void()> action_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> fired_{false};
    std::string error_;
};

TEST(ChangesDuringTheRun, AfterListingBeforeLooking) {
    REQUIRE_ROOT();
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change; // given b.h's path
        bool fails;
    } cases[] = {
        {"vanishes", [](const std::string& b) { unlink(b.c_str()); }, false},
        {"becomes a directory",
         [](const std::string& b) {
             unlink(b.c_str());
             make_dirs(b);
             write_file(b + "/inner.h", kChanged);
         },
         false},
        {"becomes a FIFO",
         [](const std::string& b) {
             unlink(b.c_str());
             mkfifo(b.c_str(), 0644);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string root = scratch.path("t");
        const std::string b = root + "/b.h";
        for (const char* name : {"t/a.h", "t/b.h", "t/c.h"})
            scratch.write(name, kChanged);
        RunResult r;
        {
            AfterListing hook(root, [&] { c.change(b); });
            if (!hook.ok())
                GTEST_SKIP() << "fanotify is not available here: " << hook.error();
            r = run_tool({root}, answering("y"));
            EXPECT_TRUE(hook.fired()) << "the listing was never held at its final read";
        }
        auto after = snapshot(root);
        EXPECT_EQ(after["a.h"], kRepaired);
        if (c.fails) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, failure("error: error reading file\n", b));
            EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h"));
            EXPECT_EQ(after["c.h"], kChanged);
            continue;
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kBanner);
        EXPECT_EQ(after["c.h"], kRepaired);
        if (std::string(c.what) == "vanishes") {
            EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h") +
                                 changed_output(root + "/c.h") + kClosing);
            EXPECT_EQ(after.size(), 2u) << describe_tree(root);
        } else {
            // Seen as the directory it now is, and entered.
            EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h") +
                                 changed_output(root + "/c.h") + changed_output(b + "/inner.h") +
                                 kClosing);
            EXPECT_EQ(after["b.h/inner.h"], kRepaired);
            EXPECT_EQ(after.size(), 3u) << describe_tree(root);
        }
    }
}

} // namespace
