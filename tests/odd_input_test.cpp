// Odd trees and odd text on the real binary: none may crash, hang, recurse
// without bound or lose a byte.
#include "support/scratch.h"
#include "support/tree_diff.h"
#include "walk/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kClosing[] = "\n\nand that's it\n";
const char kChanged[] = "template <typename T> x;\n";
const char kRepaired[] = "template <class    T> x;\n";
const char kNotice[] = "\npatch: template <typename _Ty> fix (ln 1. col 12)";

std::string changed_output(const std::string& path) {
    return progress(path, "25.00 ") + kNotice + "\n";
}

// A tmpfs for trees with very many entries, when mounting is allowed; the
// scratch folder otherwise.
class FastFolder {
  public:
    explicit FastFolder(const Scratch& scratch) : root_(scratch.path("fast")) {
        make_dirs(root_);
        mounted_ = running_as_root() &&
                   mount("srcmend", root_.c_str(), "tmpfs", 0, "size=256m,nr_inodes=400000") == 0;
    }
    ~FastFolder() {
        if (mounted_)
            umount2(root_.c_str(), MNT_DETACH);
    }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
    bool mounted_ = false;
};

TEST(OddTrees, LinksAreNotEnteredAndLinkedFilesArePatchedThrough) {
    Scratch scratch;
    scratch.write("outside/o.h", kChanged);
    scratch.write("outside/target.h", kChanged);
    scratch.write("t/a.h", kChanged);
    const std::string root = scratch.path("t");
    ASSERT_EQ(symlink(scratch.path("outside").c_str(), scratch.path("t/dir.h").c_str()), 0);
    ASSERT_EQ(symlink("..", scratch.path("t/up").c_str()), 0);
    ASSERT_EQ(symlink("../outside/target.h", scratch.path("t/link.h").c_str()), 0);

    RunResult r = run_tool({root}, answering("y"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The directory link reaches the walk but is neither entered nor read;
    // the file link is read and its target replaced, the link kept.
    EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h") +
                         changed_output(root + "/link.h") + kClosing);
    EXPECT_EQ(read_file(scratch.path("outside/o.h")), kChanged);
    EXPECT_EQ(read_file(scratch.path("outside/target.h")), kRepaired);
    struct stat info;
    ASSERT_EQ(lstat(scratch.path("t/link.h").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(tree_differences({{"o.h", kChanged}, {"target.h", kRepaired}},
                               snapshot(scratch.path("outside"))),
              "");
}

TEST(OddTrees, DanglingLinkWithASourceNameIsUnreadable) {
    Scratch scratch;
    scratch.write("t/a.h", kChanged);
    scratch.write("t/z.h", kChanged);
    const std::string root = scratch.path("t");
    ASSERT_EQ(symlink("nowhere", scratch.path("t/m.h").c_str()), 0);
    RunResult r = run_tool({root}, answering("y"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, std::string(kBanner) + "error: error reading file\nerror: error patching '" +
                         root + "/m.h'\n");
    EXPECT_EQ(r.out, question(root) + changed_output(root + "/a.h"));
    EXPECT_EQ(read_file(scratch.path("t/z.h")), kChanged);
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
    void build(const std::vector<int>& with_file) const {
        int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY);
        for (int depth = 1; depth <= depth_; ++depth) {
            mkdirat(fd, "d", 0755);
            int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            if (std::find(with_file.begin(), with_file.end(), depth) != with_file.end()) {
                int file = openat(fd, "x.h", O_WRONLY | O_CREAT | O_TRUNC, 0644);
                (void)!write(file, kChanged, sizeof kChanged - 1);
                close(file);
            }
        }
        close(fd);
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
    RunResult r = run_tool({root}, options);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err, kBanner);
    std::string expected = question(root);
    std::string path = root;
    for (int depth = 1; depth <= near_limit; ++depth) {
        path += "/d";
        if (depth == 1 || depth == 1000 || depth == near_limit)
            expected += changed_output(path + "/x.h");
    }
    EXPECT_EQ(r.out, expected + kClosing);
    EXPECT_EQ(chain.file_at(1), kRepaired);
    EXPECT_EQ(chain.file_at(1000), kRepaired);
    EXPECT_EQ(chain.file_at(near_limit), kRepaired);
    EXPECT_EQ(chain.file_at(kDepth), kChanged);
    int temps = 0;
    chain.each_level([&](int fd, int) {
        temps += faccessat(fd, "x.h.srcmend-", F_OK, 0) == 0; // never a stray name
    });
    EXPECT_EQ(temps, 0);
}

// A hundred thousand entries in one directory, sources and subdirectories
// among them: listed whole, handed out in byte order.
TEST(OddTrees, HundredThousandEntriesInOneDirectory) {
    Scratch scratch;
    FastFolder fast(scratch);
    const std::string root = fast.root() + "/t";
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

    RunResult r = run_tool({root}, answering("y"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kBanner);
    // The files of the directory first, in byte order, then each
    // subdirectory in the order it was found.
    std::string expected = question(root);
    for (const std::string& name : sources)
        expected += changed_output(root + "/" + name);
    EXPECT_EQ(r.out, expected + kClosing);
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
    RunResult r = run_tool({root}, answering("y"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kBanner);
    // Byte order, files of a directory before what is inside its
    // subdirectories.
    std::vector<std::string> files(names.begin(), names.end() - 1);
    std::sort(files.begin(), files.end());
    files.push_back(names.back());
    std::string expected = question(root);
    for (const std::string& name : files)
        expected += changed_output(root + "/" + name);
    EXPECT_EQ(r.out, expected + kClosing);
    for (const std::string& name : names)
        EXPECT_EQ(read_file(root + "/" + name), kRepaired) << name;
}

// The temporary file's name is longer than the original's; near the name
// limit (255 bytes) the original's part of it is cut short.
TEST(OddTrees, NameAtTheLengthLimit) {
    Scratch scratch;
    const std::string name = std::string(253, 'n') + ".h";
    scratch.write(name, kChanged);
    RunResult r = run_tool({scratch.root()}, answering("y"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, question(scratch.root()) + changed_output(scratch.path(name)) + kClosing);
    EXPECT_EQ(tree_differences({{name, kRepaired}}, snapshot(scratch.root())), "");
}

// A size over 4 GiB: six bytes of text, then a hole. Were the size cut to 32
// bits, the walk would see 5 bytes and the read would stop inside the text.
constexpr std::uint64_t kSparseSize = (1ULL << 32) + 5;

bool make_sparse(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, "int a;", 6) == 6 && ftruncate(fd, static_cast<off_t>(kSparseSize)) == 0;
    close(fd);
    return ok;
}

TEST(OddTrees, SparseFileOver4GiBIsSizedWhole) {
    Scratch scratch;
    const std::string path = scratch.path("big.h");
    if (!make_sparse(path))
        GTEST_SKIP() << "this filesystem cannot hold a sparse file of " << kSparseSize
                     << " bytes: " << std::strerror(errno);
    static std::uint32_t high = 0, low = 0;
    high = low = 0;
    ASSERT_TRUE(walk_tree(scratch.root().c_str(), [](DirEntry& entry) {
        high = entry.size_high;
        low = entry.size_low;
    }));
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 5u);
}

long available_memory_mib() {
    FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "MemAvailable: %ld kB", &kib) == 1)
            break;
    std::fclose(info);
    return kib / 1024;
}

TEST(OddTrees, SparseFileOver4GiBIsReadWhole) {
    Scratch scratch;
    const std::string path = scratch.path("big.h");
    if (!make_sparse(path))
        GTEST_SKIP() << "this filesystem cannot hold a sparse file of " << kSparseSize
                     << " bytes: " << std::strerror(errno);
    // The whole file is held in memory.
    if (available_memory_mib() < 6 * 1024)
        GTEST_SKIP() << "needs 6 GiB of free memory to hold a 4 GiB file; "
                     << available_memory_mib() << " MiB free";
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    RunResult r = run_tool({scratch.root()}, answering("y"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, question(scratch.root()) + progress(path, "6.00 ") + kClosing);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(after.st_size), kSparseSize);
    EXPECT_EQ(after.st_ino, before.st_ino); // not rewritten
    EXPECT_EQ(after.st_blocks, before.st_blocks);
}

// Odd text, one file each; the exact output and bytes of each.
TEST(OddText, NothingCrashesHangsOrLosesBytes) {
    const std::string megabytes(3 * 1024 * 1024, 'x');
    std::string nested_default = "template <class T0 = ";
    std::string nested_params;
    for (int i = 1; i < 100000; ++i)
        nested_default += "template <class T" + std::to_string(i) + " = ";
    for (int i = 0; i < 5000; ++i)
        nested_params += "template <";
    struct Case {
        const char* what;
        std::string text;
        std::string repaired; // equal to text: never written
        std::string notices;  // stdout after the progress line
        std::string errors;   // stderr after the banner, before the path line
        const char* size;
    } cases[] = {
        {"only whitespace", std::string(1000, ' ') + "\t\n\v\f\r", "", "", "", "0.98 k"},
        {"only zero bytes", std::string(100000, '\0'), "", "", "", "0.00 "},
        {"CR line ends", "a\rtemplate <typename T>\r rel_ops::x\r  for_each(int v, c) f(v);\r",
         "a\rtemplate <class    T>\r x\r  for(unsigned int _patch_1_4_counter_ = 0, "
         "_patch_1_4_once_ = 1; _patch_1_4_counter_ < c.size(); ++ _patch_1_4_counter_, "
         "_patch_1_4_once_ = 1)for(int v = c[_patch_1_4_counter_]; _patch_1_4_once_; "
         "_patch_1_4_once_ = 0) f(v);\r",
         "\npatch: template <typename _Ty> fix (ln 1. col 12)"
         "\npatch: removing 'rel_ops::' (ln 1, col 3)"
         "\npatch: for_each fix (ln 1. col 4)\n",
         "", "63.00 "},
        {"one line of several megabytes",
         "template <typename T>" + megabytes + "rel_ops::" + megabytes + "for_each(T t, ts);",
         "template <class    T>" + megabytes + megabytes +
             "for(unsigned int _patch_1_6291479_counter_ = 0, _patch_1_6291479_once_ = 1; "
             "_patch_1_6291479_counter_ < ts.size(); ++ _patch_1_6291479_counter_, "
             "_patch_1_6291479_once_ = 1)for(T t = ts[_patch_1_6291479_counter_]; "
             "_patch_1_6291479_once_; _patch_1_6291479_once_ = 0);",
         "\npatch: template <typename _Ty> fix (ln 1. col 12)"
         "\npatch: removing 'rel_ops::' (ln 1, col 3145751)"
         "\npatch: for_each fix (ln 1. col 6291479)\n",
         "", "6.00 M"},
        {"template< nested in default arguments", nested_default + "int> x;", "", "",
         "\nerror: complicated template syntax (ln 1. col 32)\nerror: error patching file\n", ""},
        {"template< nested as parameters", nested_params + "class T>", "", "", "", ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string path = scratch.path("f.h");
        write_file(path, c.text);
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        RunResult r = run_tool({scratch.root()}, answering("y"));
        const bool unchanged = c.repaired.empty();
        EXPECT_EQ(read_file(path).size(), unchanged ? c.text.size() : c.repaired.size());
        EXPECT_TRUE(read_file(path) == (unchanged ? c.text : c.repaired));
        struct stat after;
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        if (unchanged) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        if (std::string(c.what) == "template< nested as parameters") {
            // Every second word template is read as a kind word, warned
            // about at the bracket after it, and the search goes on from
            // there.
            EXPECT_EQ(r.status, 0);
            std::string warnings;
            for (int i = 1; i <= 2500; ++i)
                warnings += "\nwarning: do not understand template arg list syntax (ln 1. col " +
                            std::to_string(20 * i + 1) + ")\n";
            EXPECT_TRUE(r.err == kBanner + warnings) << r.err.substr(0, 1000);
            continue;
        }
        if (!c.errors.empty()) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, kBanner + c.errors + "error: error patching '" + path + "'\n");
            continue;
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, kBanner);
        EXPECT_TRUE(r.out ==
                    question(scratch.root()) + progress(path, c.size) + c.notices + kClosing)
            << r.out.substr(0, 1000);
    }
}

} // namespace
