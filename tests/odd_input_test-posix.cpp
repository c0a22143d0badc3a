// Odd trees only POSIX can make here: dangling links, paths longer than
// Windows takes, names with bytes Windows refuses, very large trees on a
// tmpfs.
#include "support/changed_file.h"
#include "support/mount.h"
#include "support/run_check.h"
#include "support/temporaries.h"
#include "support/tree_diff.h"
#include "walk/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(OddTrees, DanglingLinkWithASourceNameIsUnreadable) {
    Scratch scratch;
    scratch.write("t/a.h", kChanged);
    scratch.write("t/z.h", kChanged);
    const std::string root = scratch.path("t");
    ASSERT_EQ(symlink("nowhere", scratch.path("t/m.h").c_str()), 0);
    EXPECT_TRUE(ran_as(run({root}, answering("y")),
                       {255, question(root) + changed_output(root + "/a.h"),
                        failure(expect::kReadingFailed, root + "/m.h")},
                       root, {{"a.h", kRepaired}, {"z.h", kChanged}}));
}

// Creating, reading and removing a chain deeper than any path the kernel
// takes, one level at a time.
class DeepChain {
  public:
    DeepChain(const std::string& top, int depth) : top_(top), depth_(depth) { make_dirs(top); }
    ~DeepChain() {
        // Move each level's child up and remove the level: paths stay short.
        const std::string level = top_ + "/d", next = top_ + "/next";
        while (access(level.c_str(), F_OK) == 0) {
            unlink((level + "/x.h").c_str());
            if (rename((level + "/d").c_str(), next.c_str()) != 0) {
                rmdir(level.c_str());
                break;
            }
            rmdir(level.c_str());
            rename(next.c_str(), level.c_str());
        }
    }
    // Runs `at` with an open directory at every depth from 1 to depth.
    template <class F> void each_level(F at) const {
        int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY);
        for (int depth = 1; fd >= 0 && depth <= depth_; ++depth) {
            int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            if (fd >= 0)
                at(fd, depth);
        }
        if (fd >= 0)
            close(fd);
    }
    // Throws, naming the depth, the step and the system's reason, when a level
    // cannot be made.
    void build(const std::vector<int>& with_file) const {
        int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            failed(0, "open the top");
        for (int depth = 1; depth <= depth_; ++depth) {
            if (mkdirat(fd, "d", 0755) != 0)
                failed(depth, "mkdirat d");
            int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            if (fd < 0)
                failed(depth, "openat d");
            if (std::find(with_file.begin(), with_file.end(), depth) != with_file.end()) {
                int file = openat(fd, "x.h", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (file < 0)
                    failed(depth, "create x.h");
                const bool written = write(file, kChanged, sizeof kChanged - 1) ==
                                     static_cast<ssize_t>(sizeof kChanged - 1);
                if (close(file) != 0 || !written)
                    failed(depth, "write x.h");
            }
        }
        close(fd);
    }
    // Every name at any level that holds the temporary-file marker, as
    // "depth: name".
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        each_level([&](int fd, int depth) {
            int listed = dup(fd);
            DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
            if (!dir) {
                found.push_back(std::to_string(depth) + ": cannot be listed");
                if (listed >= 0)
                    close(listed);
                return;
            }
            while (struct dirent* entry = readdir(dir))
                if (std::strstr(entry->d_name, kTemporaryMarker))
                    found.push_back(std::to_string(depth) + ": " + entry->d_name);
            closedir(dir);
        });
        return found;
    }
    std::string file_at(int wanted) const {
        std::string bytes;
        each_level([&](int fd, int depth) {
            if (depth != wanted)
                return;
            int file = openat(fd, "x.h", O_RDONLY);
            char buffer[256];
            ssize_t got = file >= 0 ? read(file, buffer, sizeof buffer) : -1;
            if (got > 0)
                bytes.assign(buffer, static_cast<std::size_t>(got));
            close(file);
        });
        return bytes;
    }

  private:
    [[noreturn]] static void failed(int depth, const char* step) {
        throw std::runtime_error("deep chain, depth " + std::to_string(depth) + ": " + step + ": " +
                                 std::strerror(errno));
    }

    std::string top_;
    int depth_;
};

// Ten thousand nested directories: the walk keeps its own stack, so a small
// thread stack is enough. Paths longer than the kernel takes (PATH_MAX, 4096
// bytes with the terminator) cannot be opened: such a directory is one that
// cannot be listed and yields nothing, so the run ends normally and the files
// down there stay as they are.
TEST(OddTrees, TenThousandNestedDirectories) {
    constexpr int kDepth = 10000;
    Scratch scratch;
    const std::string root = scratch.path("t");
    DeepChain chain(root, kDepth);
    // The deepest directory whose listing path ("<dir>/") still fits.
    const int listable = static_cast<int>((4095 - root.size() - 1) / 2);
    const int near_limit = listable - 4; // leaves room for "/x.h"
    ASSERT_GT(near_limit, 1000);
    chain.build({1, 1000, near_limit, kDepth});

    RunOptions options = answering("y");
    options.stack_limit = 256 * 1024;
    const Ran r = run({root}, options);
    std::string expected = question(root);
    std::string path = root;
    for (int depth = 1; depth <= near_limit; ++depth) {
        path += "/d";
        if (depth == 1 || depth == 1000 || depth == near_limit)
            expected += changed_output(path + "/x.h");
    }
    // Too deep to list in a failure.
    EXPECT_TRUE(ran_as(r, {0, expected + kClosing, kBanner}, ""));
    EXPECT_EQ(chain.file_at(1), kRepaired);
    EXPECT_EQ(chain.file_at(1000), kRepaired);
    EXPECT_EQ(chain.file_at(near_limit), kRepaired);
    EXPECT_EQ(chain.file_at(kDepth), kChanged);
    EXPECT_EQ(chain.temporaries(), std::vector<std::string>{});
}

// A hundred thousand entries in one directory, sources and subdirectories
// among them: listed whole, handed out in byte order.
TEST(OddTrees, HundredThousandEntriesInOneDirectory) {
    Scratch scratch;
    // A tmpfs keeps the many entries quick; where mounting is refused, a
    // plain folder does the same.
    Mount fast = Mount::tmpfs(scratch.path("fast"), "size=256m,nr_inodes=400000");
    const std::string root = fast.path() + "/t";
    make_dirs(root);
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    std::vector<std::string> sources;
    for (int i = 0; i < 100000; ++i) {
        char name[32];
        if (i % 2000 == 7) {
            std::snprintf(name, sizeof name, "s%06d", i);
            ASSERT_EQ(mkdirat(dir, name, 0755), 0);
            write_file(root + "/" + name + "/in.h", kChanged);
            sources.push_back(std::string(name) + "/in.h");
            continue;
        }
        std::snprintf(name, sizeof name, i % 1000 == 3 ? "f%06d.cpp" : "f%06d.o", i);
        int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
        if (i % 1000 == 3) {
            ASSERT_EQ(write(fd, kChanged, sizeof kChanged - 1),
                      static_cast<ssize_t>(sizeof kChanged - 1));
            sources.insert(sources.begin() + static_cast<std::ptrdiff_t>(i / 1000), name);
        }
        close(fd);
    }
    close(dir);

    const Ran r = run({root}, answering("y"));
    // The files of the directory first, in byte order, then each
    // subdirectory in the order it was found. Too big to list in a failure.
    std::string expected = question(root);
    for (const std::string& name : sources)
        expected += changed_output(root + "/" + name);
    EXPECT_TRUE(ran_as(r, {0, expected + kClosing, kBanner}, ""));
    for (const std::string& name : sources)
        EXPECT_EQ(read_file(root + "/" + name), kRepaired) << name;
}

TEST(OddTrees, NamesWithSpacesNewlinesPercentAndNonUtf8Bytes) {
    Scratch scratch;
    const std::string root = scratch.path("t %s%n");
    std::vector<std::string> names = {
        "a b.h", "new\nline.h", "%s%n%d.h", "\xff\xfe.h", "\xc3(.cpp", "\tcr\r.c", "sp ace%/x.h",
    };
    for (const std::string& name : names)
        scratch.write("t %s%n/" + name, kChanged);
    const Ran r = run({root}, answering("y"));
    // Byte order, files of a directory before what is inside its
    // subdirectories.
    std::vector<std::string> files(names.begin(), names.end() - 1);
    std::sort(files.begin(), files.end());
    files.push_back(names.back());
    std::string expected = question(root);
    for (const std::string& name : files)
        expected += changed_output(root + "/" + name);
    EXPECT_TRUE(ran_as(r, {0, expected + kClosing, kBanner}, root));
    for (const std::string& name : names)
        EXPECT_EQ(read_file(root + "/" + name), kRepaired) << name;
}

// The temporary file's name is longer than the original's; near the name
// limit (255 bytes) the original's part of it is cut short.
TEST(OddTrees, NameAtTheLengthLimit) {
    Scratch scratch;
    const std::string name = std::string(253, 'n') + ".h";
    scratch.write(name, kChanged);
    EXPECT_TRUE(ran_as(
        run({scratch.root()}, answering("y")),
        {0, question(scratch.root()) + changed_output(scratch.path(name)) + kClosing, kBanner},
        scratch.root(), {{name, kRepaired}}));
}

// Only '/' separates names here: a folder named "a\\" is joined with '/'
// ("t/a\\/b.h"), never taken for one that ends in a separator, which would
// give "t/a\\b.h", its sibling's path. Whether an entry is a directory comes
// from its folder's listing: "d.h" below "sub\\" is a folder, never read as a
// file. The root may end in '\\' too.
TEST(OddTrees, FolderNamedWithATrailingBackslash) {
    Scratch scratch;
    const std::string root = scratch.path("t");
    scratch.write("t/a.h", kChanged);
    scratch.write("t/a\\/b.h", kChanged);
    scratch.write("t/a\\b.h", kChanged);
    scratch.write("t/c\\/sub/x.h", kChanged);
    scratch.write("t/sub\\/d.h/x.h", kChanged);
    // Byte order, files of a directory before what is inside its
    // subdirectories.
    EXPECT_TRUE(
        ran_as(run({root}, answering("y")),
               {0,
                question(root) + changed_output(root + "/a.h") + changed_output(root + "/a\\b.h") +
                    changed_output(root + "/a\\/b.h") + changed_output(root + "/c\\/sub/x.h") +
                    changed_output(root + "/sub\\/d.h/x.h") + kClosing,
                kBanner},
               root,
               {{"a.h", kRepaired},
                {"a\\/b.h", kRepaired},
                {"a\\b.h", kRepaired},
                {"c\\/sub/x.h", kRepaired},
                {"sub\\/d.h/x.h", kRepaired}}));

    scratch.write("t/a\\/b.h", kChanged);
    scratch.write("t/a\\b.h", kChanged);
    const std::string folder = root + "/a\\";
    EXPECT_TRUE(ran_as(run({folder}, answering("y")),
                       {0, question(folder) + changed_output(folder + "/b.h") + kClosing, kBanner},
                       folder, {{"b.h", kRepaired}}));
    EXPECT_EQ(read_file(scratch.path("t/a\\b.h")), kChanged);
}

// Columns past 2^31 in notices and generated names. Tabs reach them with the
// fewest bytes (four columns each); a tmpfs keeps the file off the disk.
TEST(OddText, ColumnsPast2To31) {
    if (available_memory_mib() < 4 * 1024)
        GTEST_SKIP() << "needs 4 GiB of free memory for the file and its copies; "
                     << available_memory_mib() << " MiB free";
    Scratch scratch;
    QuickFolder quick(scratch.path("fast"), 1400);
    const std::string root = quick.root();
    const std::string path = root + "/f.h";
    constexpr std::size_t kTabs = 550000000;
    const std::string block(1 << 20, '\t');
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (std::size_t done = 0; done < kTabs; done += block.size()) {
            const std::size_t n = std::min(block.size(), kTabs - done);
            ASSERT_EQ(write(fd, block.data(), n), static_cast<ssize_t>(n));
        }
        const std::string rest = " rel_ops::x for_each(int v, c) x;";
        ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        close(fd);
    }
    EXPECT_TRUE(
        ran_as(run({root}, answering("y")),
               {0,
                question(root) + progress(path, "524.52 M") + expect::rel_ops_fix(1, 2200000003) +
                    expect::for_each_fix(1, 2200000005) + "\n" + kClosing,
                kBanner},
               "")); // half a gigabyte: not listed in a failure
    const std::string counter = "_patch_1_2200000005_counter_";
    const std::string once = "_patch_1_2200000005_once_";
    const std::string tail = " x for(unsigned int " + counter + " = 0, " + once + " = 1; " +
                             counter + " < c.size(); ++ " + counter + ", " + once +
                             " = 1)for(int v = c[" + counter + "]; " + once + "; " + once +
                             " = 0) x;";
    // The tabs, then the repaired tail.
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string chunk(block.size(), '\0');
    std::size_t tabs = 0;
    std::string after;
    for (;;) {
        ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got <= 0)
            break;
        std::size_t n = static_cast<std::size_t>(got);
        std::size_t i = 0;
        while (after.empty() && i < n && chunk[i] == '\t')
            ++i;
        tabs += after.empty() ? i : 0;
        if (i < n || !after.empty())
            after.append(chunk, i, n - i);
    }
    close(fd);
    EXPECT_EQ(tabs, kTabs);
    EXPECT_EQ(after, tail);
}

} // namespace
