// Faults on disk only POSIX can make here: a full filesystem, a read-only
// mount, permission bits, directories that cannot be listed, and a file that
// changes at the exact moment its directory has been listed.
#include "faults_test.h"
#include "support/mount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

#define REQUIRE_ROOT()                                                                             \
    if (!running_as_root())                                                                        \
    GTEST_SKIP() << "needs root: mounts and privilege drops"

constexpr uid_t kNobody = 65534;

RunOptions as_nobody() {
    RunOptions options = answering("y");
    options.as_nobody = true;
    return options;
}

// Gives every entry below `root` (links themselves, not their targets) to
// nobody; throws, naming the entry and the reason, when one cannot be.
void give_to_nobody(const std::string& root) {
    // nftw's callback takes no context.
    static std::string refused;
    static int reason;
    refused.clear();
    const int walked = nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) {
            if (lchown(path, kNobody, kNobody) == 0)
                return 0;
            reason = errno;
            refused = path;
            return 1;
        },
        16, FTW_PHYS);
    if (walked != 0)
        throw std::runtime_error("give " + (refused.empty() ? root : refused) +
                                 " to nobody: " + std::strerror(refused.empty() ? errno : reason));
}

std::map<std::string, std::string> with(std::map<std::string, std::string> files,
                                        const std::map<std::string, std::string>& changes) {
    for (const auto& [name, bytes] : changes)
        files[name] = bytes;
    return files;
}

// Takes all but `keep` bytes of the filesystem holding `directory`.
void fill_leaving(const std::string& directory, std::size_t keep) {
    struct statvfs room;
    ASSERT_EQ(statvfs(directory.c_str(), &room), 0) << std::strerror(errno);
    const std::size_t free_bytes = room.f_bavail * room.f_bsize;
    ASSERT_GT(free_bytes, keep + 32 * 1024);
    write_file(directory + "/fill", std::string(free_bytes - keep, 'f'));
}

// Room for one file's new copy at a time: each rewrite needs the room that
// the one before it gave back when its old text went. Threads that free old
// texts later must not make a run fail that the plain run gets through.
TEST(DiskFaults, EachRewriteNeedsTheRoomTheLastOneGaveBack) {
    REQUIRE_ROOT();
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        Scratch scratch;
        Mount tmpfs = Mount::tmpfs(scratch.path("mnt"), "size=8m");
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
        EXPECT_TRUE(temporaries_in(root).empty());
    }
}

// Takes every inode of the filesystem holding `directory`.
void fill_inodes(const std::string& directory) {
    for (int i = 0;; ++i) {
        std::string name = directory + "/fill" + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC) << name;
            return;
        }
        close(fd);
    }
}

// Takes every byte of the filesystem holding `directory`, a page at a time.
void fill_pages(const std::string& directory) {
    int fd = open((directory + "/fill").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) > 0) {
    }
    close(fd);
}

// Texts whose repairs make them longer, shorter and keep their length.
const char kGrows[] = "for_each(int v, values) sum += v;\n";
const char kShrinks[] = "a std::rel_ops::b and std::rel_ops::c, then more text\n";

// No room for what a run writes: the file that cannot be written keeps every
// byte, the files before it keep their repairs, nothing is left beside them.
TEST(DiskFaults, NoRoomForTheNewText) {
    REQUIRE_ROOT();
    const std::string big = kChanged + std::string(400000, ' ') + "\n";
    const std::string big_unterminated = "template<typename T> x;\n" + std::string(40000, ' ');
    const std::string page = kGrows + std::string(4096 - (sizeof kGrows - 1), ' ');
    struct Case {
        const char* what;
        const char* tmpfs; // options of the tmpfs at "mnt"
        const char* tree;  // the tree's root in the scratch folder
        RunOptions options;
        // Writes the tree and takes the room away; given the tree's root.
        std::function<void(const std::string&)> prepare;
        const char* failing; // the file that cannot be written
        const std::string* message;
        std::function<std::string(const std::string&)> output; // stdout, given the root
        std::map<std::string, std::string> repaired;           // what the run changes
    } cases[] = {
        {"the filesystem fills during a rewrite",
         "size=2m",
         "mnt",
         answering("y"),
         [&](const std::string& root) {
             write_file(root + "/a.h", kChanged);
             write_file(root + "/b.h", big);
             write_file(root + "/c.h", kChanged);
             // Room for a small file's copy, not for the big one's.
             fill_leaving(root, 64 * 1024);
         },
         "b.h",
         &expect::kWritingFailed,
         [](const std::string& root) {
             return question(root) + changed_output(root + "/a.h") +
                    progress(root + "/b.h", "390.65 k") + kNotice + "\n";
         },
         {{"a.h", kRepaired}}},
        {"the file fits, a second copy does not",
         "size=64k",
         "mnt",
         answering("y"),
         [&](const std::string& root) { write_file(root + "/big.h", big_unterminated); },
         "big.h",
         &expect::kWritingFailed,
         [](const std::string& root) {
             return question(root) + progress(root + "/big.h", "39.09 k") +
                    expect::template_fix(1, 11) + "\n";
         },
         {}},
        {"no inode left for the temporary file",
         "size=1m,nr_inodes=16",
         "mnt",
         answering("y"),
         [](const std::string& root) {
             write_file(root + "/a.h", kChanged);
             fill_inodes(root);
         },
         "a.h",
         &expect::kOpeningFailed,
         [](const std::string& root) { return question(root) + changed_output(root + "/a.h"); },
         {}},
        // In place, the room for the longer text is taken before the first
        // byte is written.
        {"rewritten in place, no room for the longer text",
         "size=256k",
         "mnt/t",
         as_nobody(),
         [&](const std::string& root) {
             make_dirs(root);
             // One page of text that the loop rewrite makes longer than a page.
             write_file(root + "/g.cpp", page);
             give_to_nobody(root);
             ASSERT_EQ(chmod(root.c_str(), 0555), 0);
             fill_pages(root + "/..");
         },
         "g.cpp",
         &expect::kWritingFailed,
         [](const std::string& root) {
             return question(root) + progress(root + "/g.cpp", "4.00 k") +
                    "\npatch: for_each fix (ln 1. col 2)\n";
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Mount tmpfs = Mount::tmpfs(scratch.path("mnt"), c.tmpfs);
        ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
        const std::string root = scratch.path(c.tree);
        make_dirs(root);
        c.prepare(root);
        if (testing::Test::HasFatalFailure())
            return;
        const auto before = snapshot(root);
        const Ran r = run({root}, c.options);
        EXPECT_TRUE(ran_as(r, {255, c.output(root), failure(*c.message, root + "/" + c.failing)},
                           root, with(before, c.repaired)));
        EXPECT_EQ(temporaries_below(root), std::vector<std::string>{});
    }
}

// A read-only mount refuses writing even to root, whom permission bits do
// not stop: the file gets the opening error and keeps every byte.
TEST(DiskFaults, ReadOnlyMount) {
    REQUIRE_ROOT();
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* failing;
        std::function<std::string(const std::string&)> output; // given the root
    } cases[] = {
        {"after a file no repair changes",
         {{"a.h", "int a;\n"}, {"b.h", kChanged}, {"c.h", kChanged}},
         "b.h",
         [](const std::string& root) {
             return question(root) + progress(root + "/a.h", "7.00 ") +
                    changed_output(root + "/b.h");
         }},
        {"the only file, without a final newline",
         {{"a.h", "template<typename T> x;"}},
         "a.h",
         [](const std::string& root) {
             return question(root) + progress(root + "/a.h", "23.00 ") +
                    expect::template_fix(1, 11) + "\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        for (const auto& [name, bytes] : c.files)
            scratch.write("src/" + name, bytes);
        Mount bind = Mount::bind(scratch.path("src"), scratch.path("ro"));
        ASSERT_TRUE(bind.ok()) << bind.error();
        ASSERT_TRUE(bind.make_read_only()) << bind.error();
        const std::string root = scratch.path("ro");
        const Ran r = run({root}, answering("y"));
        EXPECT_TRUE(ran_as(
            r, {255, c.output(root), failure(expect::kOpeningFailed, root + "/" + c.failing)}, root,
            c.files));
        bind.unmount();
        EXPECT_EQ(tree_differences(c.files, snapshot(scratch.path("src"))), "");
    }
}

// Permission bits stop only an ordinary user: these runs drop to nobody. The
// tree is nobody's but for d/b.h and its folder d where the case says.
TEST(DiskFaults, PermissionBits) {
    REQUIRE_ROOT();
    struct Case {
        const char* what;
        mode_t file_mode;           // of d/b.h
        mode_t dir_mode;            // of d
        bool roots;                 // d and d/b.h belong to root
        const std::string* message; // null: the run succeeds
    } cases[] = {
        {"read-only file", 0444, 0755, false, &expect::kOpeningFailed},
        {"unreadable file", 0222, 0755, false, &expect::kReadingFailed},
        {"someone else's read-only file in a folder all may write", 0444, 0777, true,
         &expect::kOpeningFailed},
        // Rewritten in place, since no new file can be made beside it.
        {"someone else's writable file in a read-only folder", 0666, 0555, true, nullptr},
        {"someone else's writable file in a folder all may write", 0666, 0777, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string root = scratch.path("t");
        const std::string b = scratch.path("t/d/b.h");
        scratch.write("t/a.h", kChanged);
        scratch.write("t/d/b.h", kChanged);
        scratch.write("t/d/c.h", kChanged);
        give_to_nobody(root);
        if (c.roots) {
            ASSERT_EQ(lchown(b.c_str(), 0, 0), 0);
            ASSERT_EQ(lchown(scratch.path("t/d").c_str(), 0, 0), 0);
        }
        ASSERT_EQ(chmod(b.c_str(), c.file_mode), 0);
        ASSERT_EQ(chmod(scratch.path("t/d").c_str(), c.dir_mode), 0);
        const auto before = snapshot(root);

        const Ran r = run({root}, as_nobody());
        struct stat info;
        ASSERT_EQ(stat(b.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.file_mode);
        ASSERT_EQ(chmod(b.c_str(), 0644), 0); // so that the snapshot can read it
        const std::string a_output = changed_output(root + "/a.h");
        if (c.message) {
            const std::string b_output = c.file_mode == 0222 ? "" : changed_output(b);
            EXPECT_TRUE(ran_as(r,
                               {255, question(root) + a_output + b_output, failure(*c.message, b)},
                               root, with(before, {{"a.h", kRepaired}})));
        } else {
            EXPECT_TRUE(ran_as(r,
                               {0,
                                question(root) + a_output + changed_output(b) +
                                    changed_output(root + "/d/c.h") + kClosing,
                                kBanner},
                               root,
                               {{"a.h", kRepaired}, {"d/b.h", kRepaired}, {"d/c.h", kRepaired}}));
        }
        EXPECT_EQ(temporaries_below(root), std::vector<std::string>{});
    }
}

TEST(DiskFaults, ReplacementKeepsModeAndOwner) {
    REQUIRE_ROOT();
    Scratch scratch;
    scratch.write("a.h", kChanged);
    const std::string path = scratch.path("a.h");
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(path.c_str(), 02640), 0);
    const Ran r = run({scratch.root()}, answering("y"));
    EXPECT_TRUE(ran_as(r, {0, question(scratch.root()) + changed_output(path) + kClosing, kBanner},
                       scratch.root(), {{"a.h", kRepaired}}));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 02640u);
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
        const Ran r = run({root}, as_nobody());
        ASSERT_EQ(chmod(scratch.path("t/d").c_str(), 0755), 0);
        EXPECT_TRUE(ran_as(
            r,
            {0,
             question(root) + changed_output(root + "/a.h") + changed_output(root + "/z.h") +
                 kClosing,
             kBanner},
            root,
            {{"a.h", kRepaired}, {"d/b.h", kChanged}, {"d/e/c.h", kChanged}, {"z.h", kRepaired}}));
        EXPECT_EQ(temporaries_below(root), std::vector<std::string>{});
    }
    // The root itself.
    Scratch scratch;
    scratch.write("t/a.h", kChanged);
    ASSERT_EQ(chmod(scratch.path("t").c_str(), 0), 0);
    const Ran r = run({scratch.path("t")}, as_nobody());
    ASSERT_EQ(chmod(scratch.path("t").c_str(), 0755), 0);
    EXPECT_TRUE(ran_as(r, {0, question(scratch.path("t")) + kClosing, kBanner}, scratch.path("t"),
                       {{"a.h", kChanged}}));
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
            const Ran r = run({root}, as_nobody());
            ASSERT_EQ(chmod(scratch.path("t/d").c_str(), 0755), 0);
            const std::string done =
                question(root) + changed_output(root + "/a.h") + changed_output(root + "/z.h");
            if (with_source)
                EXPECT_TRUE(
                    ran_as(r, {255, done, failure(expect::kReadingFailed, root + "/d/b.h")}, root));
            else
                EXPECT_TRUE(ran_as(r, {0, done + kClosing, kBanner}, root));
            EXPECT_EQ(read_file(scratch.path("t/d/e.h/c.h")), kChanged);
            EXPECT_EQ(temporaries_below(root), std::vector<std::string>{});
            if (!with_source)
                continue;
            // Going on past it, the file is listed among the failures.
            scratch.write("t/a.h", kChanged);
            scratch.write("t/z.h", kChanged);
            give_to_nobody(root);
            ASSERT_EQ(chmod(scratch.path("t/d").c_str(), mode), 0);
            const Ran kept = run({"-k", root}, as_nobody());
            ASSERT_EQ(chmod(scratch.path("t/d").c_str(), 0755), 0);
            const std::string b = root + "/d/b.h";
            EXPECT_TRUE(
                ran_as(kept,
                       {255, done + kClosing,
                        failure(expect::kReadingFailed, b) + b + ": error: error reading file\n"},
                       root));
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
        const Ran r = run({root}, answering("y"));
        flags.lift();
        EXPECT_TRUE(ran_as(r,
                           {255, question(root) + changed_output(root + "/b.h"),
                            failure(expect::kOpeningFailed, root + "/b.h")},
                           root, {{"b.h", kChanged}}));
    }
}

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

        const Ran r = run({root}, c.as_nobody ? as_nobody() : answering("y"));
        flags.lift();
        EXPECT_TRUE(ran_as(r, {0, plain.out, plain.err}, root, expected));
        EXPECT_EQ(list_names(d), (std::vector<std::string>{"c.h", "g.cpp", "s.h"}));
        for (const auto& [name, inode] : inodes)
            EXPECT_EQ(inode_of(d + "/" + name) == inode, c.in_place) << name;
    }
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
        // What b.h's place prints, given its path, after a.h and c.h.
        std::function<std::string(const std::string&)> b_output;
        std::map<std::string, std::string> files; // the tree afterwards
    } cases[] = {
        {"vanishes",
         [](const std::string& b) { unlink(b.c_str()); },
         false,
         [](const std::string&) { return std::string(); },
         {{"a.h", kRepaired}, {"c.h", kRepaired}}},
        // Seen as the directory it now is, and entered.
        {"becomes a directory",
         [](const std::string& b) {
             unlink(b.c_str());
             make_dirs(b);
             write_file(b + "/inner.h", kChanged);
         },
         false,
         [](const std::string& b) { return changed_output(b + "/inner.h"); },
         {{"a.h", kRepaired}, {"b.h/inner.h", kRepaired}, {"c.h", kRepaired}}},
        {"becomes a FIFO",
         [](const std::string& b) {
             unlink(b.c_str());
             mkfifo(b.c_str(), 0644);
         },
         true,
         nullptr,
         {{"a.h", kRepaired}, {"c.h", kChanged}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string root = scratch.path("t");
        const std::string b = root + "/b.h";
        for (const char* name : {"t/a.h", "t/b.h", "t/c.h"})
            scratch.write(name, kChanged);
        Ran r;
        {
            AfterListing hook(root, [&] { c.change(b); });
            if (!hook.ok())
                GTEST_SKIP() << "fanotify is not available here: " << hook.error();
            r = run({root}, answering("y"));
            EXPECT_TRUE(hook.fired()) << "the listing was never held at its final read";
        }
        const std::string a_output = question(root) + changed_output(root + "/a.h");
        if (c.fails)
            EXPECT_TRUE(
                ran_as(r, {255, a_output, failure(expect::kReadingFailed, b)}, root, c.files));
        else
            EXPECT_TRUE(ran_as(
                r,
                {0, a_output + changed_output(root + "/c.h") + c.b_output(b) + kClosing, kBanner},
                root, c.files));
    }
}

// The binary under test started by hand, for the tests that set up its
// signals or its output themselves: stdout goes to `out`, stdin and stderr
// to /dev/null, and `setup` runs in the child before the exec (calls that
// are safe after a fork only: the test may run threads).
template <class Setup>
pid_t start_tool(const std::vector<std::string>& args, int out, Setup setup) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    std::string binary = SRCMEND_BINARY;
    argv.push_back(binary.data());
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0)
            _exit(125);
        setup();
        execv(binary.c_str(), argv.data());
        _exit(126);
    }
    EXPECT_GT(child, 0) << std::strerror(errno);
    return child;
}

// Waits for `child` up to `bound`, looking every few milliseconds; a child
// still running then is killed, and the status says so (SIGKILL).
int wait_up_to(pid_t child, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return status;
}

std::string ending(int status) {
    if (WIFEXITED(status))
        return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "raw status " + std::to_string(status);
}

// The path a block of a run's output names.
std::string named_in(const std::string& block) {
    const std::size_t from = block.find('\'') + 1;
    return block.substr(from, block.find('\'', from) - from);
}

// A run's stdout cut into one block per file, its progress line first.
std::vector<std::string> blocks_of(std::string out) {
    if (out.size() >= kClosing.size() &&
        out.compare(out.size() - kClosing.size(), kClosing.size(), kClosing) == 0)
        out.resize(out.size() - kClosing.size());
    std::vector<std::string> blocks;
    const std::string start = "reading '";
    for (std::size_t at = out.find(start); at != std::string::npos;) {
        const std::size_t next = out.find(start, at + 1);
        blocks.push_back(out.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    return blocks;
}

// The signals that ask a program to end. With threads, new texts are written
// ahead into temporary files; an interrupt must not leave them behind: the
// run stops at a file's turn, removes them, and ends by the signal, with its
// log written out: the files repaired are the first ones in walk order and
// the log holds exactly theirs. One that the caller ignores (nohup) stays
// ignored.
TEST(Interrupt, LeavesNoTemporaryFileAndEndsByTheSignal) {
    constexpr int kFolders = 10;
    constexpr int kPerFolder = 100;
    constexpr int kTries = 6;
    std::map<std::string, std::string> original;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kPerFolder; ++f)
            original["d" + std::to_string(d) + "/f" + std::to_string(f) + ".cpp"] =
                kChanged + std::string(static_cast<std::size_t>(2000 + 37 * f), ' ') + "\n";
    }
    Scratch scratch;
    // A tmpfs keeps the many rebuilds quick.
    QuickFolder quick(scratch.path("mnt"), 256);
    const std::string root = quick.root() + "/t";
    const std::string log = scratch.path("out.log");
    auto build = [&] {
        remove_tree(root);
        for (int d = 0; d < kFolders; ++d)
            make_dirs(root + "/d" + std::to_string(d));
        for (const auto& [name, bytes] : original)
            write_file(root + "/" + name, bytes);
    };
    // Runs the tool on a fresh tree, stdout to the log; `signal` reaches it
    // after `delay`.
    auto interrupted = [&](const char* jobs, int signal, bool ignored,
                           std::chrono::microseconds delay) {
        build();
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(out, 0) << std::strerror(errno);
        // Explicit either way: a shell starts background jobs with SIGINT
        // ignored.
        const pid_t child = start_tool({"-j", jobs, "-y", root}, out,
                                       [&] { std::signal(signal, ignored ? SIG_IGN : SIG_DFL); });
        close(out);
        std::this_thread::sleep_for(delay);
        kill(child, signal);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        return status;
    };

    // -j 4 pins the threaded run whatever the machine; -j 1 is the plain
    // run, whose log must not be lost either.
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // The length of a run alone: the signals come within it.
        build();
        const auto started = std::chrono::steady_clock::now();
        const RunResult whole = run_tool({"-j", jobs, "-y", root});
        const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const auto repaired = snapshot(root);
        const std::vector<std::string> blocks = blocks_of(whole.out);
        ASSERT_EQ(blocks.size(), original.size());

        std::random_device device;
        const unsigned seed = device();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_int_distribution<long long> delay(0, length.count() * 3 / 4);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(strsignal(signal));
            int mid_run = 0;
            for (int attempt = 0; attempt < kTries; ++attempt) {
                const int status =
                    interrupted(jobs, signal, false, std::chrono::microseconds(delay(random)));
                const auto tree = snapshot(root);
                std::size_t done = 0;
                for (const auto& [name, bytes] : tree) {
                    ASSERT_EQ(original.count(name), 1u) << name << " is left behind";
                    if (bytes == repaired.at(name))
                        ++done;
                    else
                        EXPECT_EQ(bytes, original.at(name)) << name << " is neither";
                }
                EXPECT_EQ(tree.size(), original.size());
                const std::string written = read_file(log);
                if (WIFEXITED(status)) {
                    // Ended before the signal came.
                    EXPECT_EQ(WEXITSTATUS(status), 0);
                    EXPECT_EQ(done, original.size());
                    EXPECT_EQ(written, whole.out);
                    continue;
                }
                ASSERT_TRUE(WIFSIGNALED(status)) << status;
                EXPECT_EQ(WTERMSIG(status), signal);
                std::string expected_log;
                for (std::size_t i = 0; i < done && i < blocks.size(); ++i) {
                    expected_log += blocks[i];
                    const std::string name = named_in(blocks[i]).substr(root.size() + 1);
                    EXPECT_EQ(tree.at(name), repaired.at(name)) << name << " is not repaired";
                }
                // A signal that comes after the last file's turn ends the
                // process once the closing line is out.
                if (done == original.size() && written == expected_log + kClosing)
                    expected_log = written;
                EXPECT_EQ(first_difference(expected_log, written), "") << done << " files repaired";
                if (done < original.size())
                    ++mid_run;
            }
            EXPECT_GT(mid_run, 0) << "no signal landed during the run";
        }

        const int status = interrupted(jobs, SIGINT, true, length / 4);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(snapshot(root), repaired);
    }
}

// A tree of 2 000 changed files, whose output (about 180 KiB) outgrows
// both the console's buffer and a pipe.
struct ManyFiles {
    ManyFiles() : quick(scratch.path("mnt"), 64), root(quick.root() + "/t") {
        for (int f = 0; f < 2000; ++f)
            original["a/g" + std::to_string(10000 + f).substr(1) + ".h"] =
                kChanged + std::string(static_cast<std::size_t>(100 + f % 50), ' ') + "\n";
    }
    void build() const {
        remove_tree(root);
        make_dirs(root + "/a");
        for (const auto& [name, bytes] : original)
            write_file(root + "/" + name, bytes);
    }
    // Every file as it was or as repaired, and no temporary file.
    void expect_whole_files() const {
        EXPECT_TRUE(temporaries_below(root).empty());
        for (const auto& [name, bytes] : snapshot(root)) {
            ASSERT_EQ(original.count(name), 1u) << name << " is left behind";
            const std::string& before = original.at(name);
            if (bytes != before) {
                EXPECT_EQ(bytes, kRepaired + before.substr(std::strlen(kChanged))) << name;
            }
        }
    }

    Scratch scratch;
    QuickFolder quick;
    std::string root;
    std::map<std::string, std::string> original;
};

// A signal the caller blocked or ignored does not stop the run, whatever
// the threads: SIGTERM blocked and already pending when the run starts, and
// SIGINT ignored and sent during the run.
TEST(Interrupt, CallersBlockedOrIgnoredSignalsStay) {
    ManyFiles files;
    files.build();
    const RunResult whole = run_tool({"-j", "1", "-y", files.root});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto repaired = snapshot(files.root);
    const std::string log = files.scratch.path("out.log");
    for (const bool blocked : {true, false}) {
        for (const char* jobs : {"16", "1"}) {
            SCOPED_TRACE(std::string(blocked ? "SIGTERM blocked and pending" : "SIGINT ignored") +
                         ", -j " + jobs);
            files.build();
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(out, 0) << std::strerror(errno);
            const pid_t child = start_tool({"-j", jobs, "-y", files.root}, out, [&] {
                if (blocked) {
                    sigset_t term;
                    sigemptyset(&term);
                    sigaddset(&term, SIGTERM);
                    sigprocmask(SIG_BLOCK, &term, nullptr);
                    // To the process, as another process would send it.
                    kill(getpid(), SIGTERM);
                } else {
                    std::signal(SIGINT, SIG_IGN);
                }
            });
            close(out);
            if (!blocked) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                kill(child, SIGINT);
            }
            const int status = wait_up_to(child, std::chrono::seconds(60));
            EXPECT_EQ(ending(status), "status 0");
            EXPECT_EQ(read_file(log), whole.out);
            EXPECT_EQ(tree_differences(repaired, snapshot(files.root)), "");
        }
    }
}

// Standard output a pipe that nobody reads: the printing thread blocks in a
// write, with the signals held. An interrupt still ends the run, by the
// signal, with no temporary file left.
TEST(Interrupt, EndsWhileOutputIsBlocked) {
    ManyFiles files;
    for (const char* jobs : {"4", "1"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        files.build();
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
        fcntl(ends[1], F_SETPIPE_SZ, 4096);
        const pid_t child = start_tool({"-j", jobs, "-y", files.root}, ends[1],
                                       [] { std::signal(SIGINT, SIG_DFL); });
        close(ends[1]);
        // Full: the run is blocked in a write, or about to be.
        const int capacity = fcntl(ends[0], F_GETPIPE_SZ);
        int held = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ioctl(ends[0], FIONREAD, &held) != 0 || held < capacity) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(held, capacity) << "the pipe never filled";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child, SIGINT);
        const int status = wait_up_to(child, std::chrono::seconds(20));
        close(ends[0]);
        EXPECT_EQ(ending(status), std::string("signal ") + strsignal(SIGINT));
        files.expect_whole_files();
    }
}

// Standard output a pipe that its reader closes: the plain run ends by
// SIGPIPE at the write that meets the closed pipe, with the files before
// it repaired. The threaded run ends the same, with the same files
// repaired and none of those written ahead left. A caller that ignores
// SIGPIPE gets the failing writes instead, in both runs alike.
TEST(Interrupt, ClosedPipeEndsAsThePlainRun) {
    ManyFiles files;
    for (const bool ignored : {false, true}) {
        for (const std::size_t read_first : {std::size_t{0}, std::size_t{100}}) {
            SCOPED_TRACE(std::string(ignored ? "SIGPIPE ignored" : "SIGPIPE as by default") +
                         ", reader closes after " + std::to_string(read_first) + " bytes");
            std::string plain_ending;
            std::map<std::string, std::string> plain_tree;
            for (const char* jobs : {"1", "16"}) {
                SCOPED_TRACE(std::string("-j ") + jobs);
                files.build();
                int ends[2];
                ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
                if (read_first == 0)
                    close(ends[0]);
                const pid_t child = start_tool({"-j", jobs, "-y", files.root}, ends[1], [&] {
                    std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
                });
                close(ends[1]);
                if (read_first > 0) {
                    std::string got(read_first, '\0');
                    std::size_t have = 0;
                    while (have < read_first) {
                        const ssize_t n = read(ends[0], &got[have], read_first - have);
                        if (n <= 0)
                            break;
                        have += static_cast<std::size_t>(n);
                    }
                    EXPECT_EQ(have, read_first);
                    close(ends[0]);
                }
                const int status = wait_up_to(child, std::chrono::seconds(60));
                files.expect_whole_files();
                const auto tree = snapshot(files.root);
                if (plain_tree.empty()) {
                    plain_ending = ending(status);
                    plain_tree = tree;
                    if (!ignored) {
                        EXPECT_EQ(plain_ending, std::string("signal ") + strsignal(SIGPIPE));
                    }
                    continue;
                }
                EXPECT_EQ(ending(status), plain_ending);
                EXPECT_EQ(tree_differences(plain_tree, tree), "");
            }
        }
    }
}

} // namespace
