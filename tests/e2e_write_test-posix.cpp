// Writing back where only POSIX can make it fail here: full and read-only
// filesystems, file size limits, permission bits for other users.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Mounting needs root; CI runs as root.
class MountedTree : public testing::Test {
  protected:
    void SetUp() override {
        if (!running_as_root())
            GTEST_SKIP() << "mounting a filesystem needs root";
    }
    void TearDown() override {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
    }
    bool mount_tmpfs(const std::string& where, const std::string& options) {
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        mounts_.push_back(where);
        return true;
    }
    bool bind_read_only(const std::string& from, const std::string& to) {
        if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        mounts_.push_back(to);
        return mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    std::vector<std::string> mounts_;
};

TEST_F(MountedTree, FullFilesystemLosesNothing) {
    Scratch scratch;
    scratch.mkdir("fs");
    std::string fs = scratch.path("fs");
    ASSERT_TRUE(mount_tmpfs(fs, "size=64k")) << std::strerror(errno);
    // The file fits, but a second copy of it does not.
    std::string text = "template<typename T> x;\n" + std::string(40000, ' ');
    write_file(fs + "/big.h", text);
    RunResult r = run_tool({fs}, answering("y"));
    EXPECT_EQ(r.out, question(fs) + progress(fs + "/big.h", "39.09 k") + kFix + "\n");
    EXPECT_EQ(r.err, failure(expect::kWritingFailed, fs + "/big.h"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_file(fs + "/big.h"), text);
    EXPECT_TRUE(stray_temporaries(fs).empty()) << describe_tree(fs);
}

TEST_F(MountedTree, ReadOnlyFilesystemGetsTheOpeningError) {
    Scratch scratch;
    scratch.write("src/a.h", "template<typename T> x;");
    scratch.mkdir("ro");
    std::string ro = scratch.path("ro");
    ASSERT_TRUE(bind_read_only(scratch.path("src"), ro)) << std::strerror(errno);
    RunResult r = run_tool({ro}, answering("y"));
    EXPECT_EQ(r.out, question(ro) + progress(ro + "/a.h", "23.00 ") + kFix + "\n");
    EXPECT_EQ(r.err, failure(expect::kOpeningFailed, ro + "/a.h"));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_file(scratch.path("src/a.h")), "template<typename T> x;");
}

// Seconds since 1970-01-01 00:00 UTC of a date (proleptic Gregorian).
long long seconds_at(long long year, int month, int day, int hour, int minute, int second) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const long long days = era * 146097 + day_of_era - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// A time converts when its year fits the stamp's (0 to 32767), whatever a
// Windows file time could hold; only a time beyond that fails the walk, after
// the files before it were repaired. Any entry's times count, a file that is
// not a source too.
TEST_F(MountedTree, FileTimesConvertWhenTheirYearFitsTheStamp) {
    struct Case {
        const char* what;
        long long written;
        long long accessed;
        bool converts;
    } cases[] = {
        {"1600-12-31 23:59:59", seconds_at(1600, 12, 31, 23, 59, 59),
         seconds_at(1600, 12, 31, 23, 59, 59), true},
        {"access time alone in 1600", 0, seconds_at(1600, 12, 31, 23, 59, 59), true},
        {"0000-01-01 00:00:00", seconds_at(0, 1, 1, 0, 0, 0), 0, true},
        {"30828-09-14", seconds_at(30828, 9, 14, 2, 48, 6), 0, true},
        {"32767-12-31 23:59:59", seconds_at(32767, 12, 31, 23, 59, 59), 0, true},
        {"32768-01-01 00:00:00", seconds_at(32768, 1, 1, 0, 0, 0), 0, false},
        {"-0001-12-31 23:59:59", seconds_at(-1, 12, 31, 23, 59, 59), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        scratch.mkdir("fs");
        std::string fs = scratch.path("fs");
        // tmpfs keeps 64-bit times, so it can hold any of these.
        ASSERT_TRUE(mount_tmpfs(fs, "size=1m")) << std::strerror(errno);
        write_file(fs + "/a.h", "template<typename T> x;");
        write_file(fs + "/notes.txt", "");
        write_file(fs + "/z.h", "template<typename T> y;");
        struct timespec times[2] = {{static_cast<time_t>(c.accessed), 0},
                                    {static_cast<time_t>(c.written), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (fs + "/notes.txt").c_str(), times, 0), 0);
        struct stat info;
        ASSERT_EQ(stat((fs + "/notes.txt").c_str(), &info), 0);
        ASSERT_EQ(info.st_mtime, c.written) << "the filesystem does not keep this time";
        RunResult r = run_tool({fs}, answering("y"));
        const std::string a_output = progress(fs + "/a.h", "23.00 ") + kFix + "\n";
        EXPECT_EQ(read_file(fs + "/a.h"), "template<class    T> x;");
        if (c.converts) {
            EXPECT_EQ(r.out, question(fs) + a_output + progress(fs + "/z.h", "23.00 ") + kFix +
                                 "\n" + kClosing);
            EXPECT_EQ(r.err, kBanner);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(read_file(fs + "/z.h"), "template<class    T> y;");
        } else {
            EXPECT_EQ(r.out, question(fs) + a_output);
            EXPECT_EQ(r.err, kBanner + expect::traversing_failed(fs));
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(read_file(fs + "/z.h"), "template<typename T> y;");
        }
        TearDown();
        mounts_.clear();
    }
}

TEST(Write, FileSizeLimitIsAWriteError) {
    Scratch tree;
    std::string text = "template<typename T> x;" + std::string(5000, '\n');
    tree.write("a.h", text);
    RunOptions options = answering("y");
    options.file_size_limit = 4096;
    RunResult r = run_tool({tree.root()}, options);
    EXPECT_EQ(r.err, failure(expect::kWritingFailed, tree.path("a.h")));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_file(tree.path("a.h")), text);
    EXPECT_TRUE(stray_temporaries(tree.root()).empty());
}

// Permission bits stop only an ordinary user: these run the tool as nobody.
TEST(Write, PermissionsAreRespected) {
    if (!running_as_root())
        GTEST_SKIP() << "dropping privileges to nobody needs root";
    struct Case {
        const char* name;
        mode_t file_mode;
        mode_t dir_mode;
        const std::string* message;
        const char* result; // the file afterwards
    } cases[] = {
        {"read-only file in a writable directory", 0444, 0777, &expect::kOpeningFailed,
         "template<typename T> x;"},
        // Rewritten in place, since no new file can be made beside it.
        {"writable file in a read-only directory", 0666, 0555, nullptr, "template<class    T> x;"},
        {"writable file in a writable directory", 0666, 0777, nullptr, "template<class    T> x;"},
    };
    for (const Case& c : cases) {
        Scratch tree;
        tree.write("d/a.h", "template<typename T> x;");
        std::string d = tree.path("d");
        ASSERT_EQ(chmod((d + "/a.h").c_str(), c.file_mode), 0);
        ASSERT_EQ(chmod(d.c_str(), c.dir_mode), 0);
        RunOptions options = answering("y");
        options.as_nobody = true;
        RunResult r = run_tool({d}, options);
        EXPECT_EQ(r.err, c.message ? failure(*c.message, d + "/a.h") : std::string(kBanner))
            << c.name;
        EXPECT_EQ(r.status, c.message ? 255 : 0) << c.name;
        EXPECT_EQ(read_file(d + "/a.h"), c.result) << c.name;
        EXPECT_TRUE(stray_temporaries(d).empty()) << c.name;
        struct stat info;
        ASSERT_EQ(stat((d + "/a.h").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.file_mode) << c.name;
    }
}

} // namespace
