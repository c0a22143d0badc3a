// Faults on disk only POSIX can make here: a full filesystem, a read-only
// mount, permission bits, directories that cannot be listed, and a file that
// changes at the exact moment its directory has been listed.
#include "faults_test.h"
#include "fs/file_io.h"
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
#include <stdexcept>
#include <sys/fanotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// A write back that fails asks the room keeper it is handed only when it
// lacked room, and tries once more only when the keeper gave some back.
TEST(DiskFaults, WriteBackAsksTheRoomKeeperOnlyForWantOfRoom) {
    REQUIRE_ROOT();
    // Holds what the case takes away; gives it back when asked, if it may.
    struct Keeper final : RoomKeeper {
        std::function<void()> give_back;
        bool gives = true;
        int asked = 0;
        bool release_room() override {
            ++asked;
            if (gives && give_back)
                give_back();
            return gives;
        }
    };
    const std::string longer = "template <class T> x;\n" + std::string(64 * 1024, ' ');
    struct Case {
        const char* what;
        const char* mount; // tmpfs options; null: the folder read-only
        bool gives;        // the keeper gives back what it holds
        // Takes the room away, given the folder; what the keeper gives back.
        std::function<std::function<void()>(const std::string&)> take;
        ReplaceResult result;
        int asked;
    };
    // All descriptors but those already open taken, under a low limit.
    std::vector<int> held;
    const auto take_descriptors = [&](const std::string&) -> std::function<void()> {
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held.push_back(fd);
        EXPECT_EQ(errno, EMFILE);
        return [&] {
            for (int fd : held)
                close(fd);
            held.clear();
        };
    };
    const auto take_blocks = [](const std::string& folder) -> std::function<void()> {
        fill_leaving(folder, 16 * 1024);
        return [folder] { EXPECT_EQ(unlink((folder + "/fill").c_str()), 0); };
    };
    const Case cases[] = {
        {"no room on the disk, given back", "size=256k", true, take_blocks, ReplaceResult::ok, 1},
        {"no room on the disk, none given back", "size=256k", false, take_blocks,
         ReplaceResult::write_failed, 1},
        {"no descriptor left, given back", "size=256k", true, take_descriptors, ReplaceResult::ok,
         1},
        {"no descriptor left, none given back", "size=256k", false, take_descriptors,
         ReplaceResult::open_failed, 1},
        {"a read-only mount: not for want of room", nullptr, true,
         [](const std::string&) { return std::function<void()>(); }, ReplaceResult::open_failed, 0},
    };
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        scratch.write("src/a.h", kChanged);
        Mount mount = c.mount ? Mount::tmpfs(scratch.path("mnt"), c.mount)
                              : Mount::bind(scratch.path("src"), scratch.path("mnt"));
        ASSERT_TRUE(mount.ok()) << mount.error();
        if (c.mount)
            write_file(scratch.path("mnt/a.h"), kChanged);
        else
            ASSERT_TRUE(mount.make_read_only()) << mount.error();
        const std::string file = scratch.path("mnt/a.h");
        Keeper keeper;
        keeper.gives = c.gives;
        struct rlimit low = before;
        low.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        keeper.give_back = c.take(scratch.path("mnt"));
        WriteBackAid aid;
        aid.room = &keeper;
        const ReplaceResult result =
            replace_file(file.c_str(), longer.data(), longer.size(), nullptr, 0, aid);
        for (int fd : held)
            close(fd);
        held.clear();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(keeper.asked, c.asked);
        EXPECT_EQ(read_file(file), c.result == ReplaceResult::ok ? longer : kChanged);
        EXPECT_EQ(temporaries_below(scratch.path("mnt")), std::vector<std::string>{});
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

} // namespace
