// Writing back where only POSIX can make it happen here: file times no
// Windows file time holds, file size limits. Full and read-only filesystems
// and permission bits are among the disk faults.
#include "e2e.h"
#include "support/mount.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
TEST(Write, FileTimesConvertWhenTheirYearFitsTheStamp) {
    if (!running_as_root())
        GTEST_SKIP() << "mounting a filesystem needs root";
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
        std::string fs = scratch.path("fs");
        // tmpfs keeps 64-bit times, so it can hold any of these.
        Mount tmpfs = Mount::tmpfs(fs, "size=1m");
        ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
        write_file(fs + "/a.h", "template<typename T> x;");
        write_file(fs + "/notes.txt", "");
        write_file(fs + "/z.h", "template<typename T> y;");
        struct timespec times[2] = {{static_cast<time_t>(c.accessed), 0},
                                    {static_cast<time_t>(c.written), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (fs + "/notes.txt").c_str(), times, 0), 0);
        struct stat info;
        ASSERT_EQ(stat((fs + "/notes.txt").c_str(), &info), 0);
        ASSERT_EQ(info.st_mtime, c.written) << "the filesystem does not keep this time";
        const Ran r = run({fs}, answering("y"));
        const std::string a_output = progress(fs + "/a.h", "23.00 ") + kFix + "\n";
        const std::map<std::string, std::string> a_repaired = {{"a.h", "template<class    T> x;"},
                                                               {"notes.txt", ""}};
        if (c.converts) {
            auto files = a_repaired;
            files["z.h"] = "template<class    T> y;";
            EXPECT_TRUE(ran_as(
                r,
                {0,
                 question(fs) + a_output + progress(fs + "/z.h", "23.00 ") + kFix + "\n" + kClosing,
                 kBanner},
                fs, files));
        } else {
            auto files = a_repaired;
            files["z.h"] = "template<typename T> y;";
            EXPECT_TRUE(
                ran_as(r, {255, question(fs) + a_output, kBanner + expect::traversing_failed(fs)},
                       fs, files));
        }
    }
}

TEST(Write, FileSizeLimitIsAWriteError) {
    Scratch tree;
    std::string text = "template<typename T> x;" + std::string(5000, '\n');
    tree.write("a.h", text);
    RunOptions options = answering("y");
    options.file_size_limit = 4096;
    const Ran r = run({tree.root()}, options);
    EXPECT_TRUE(
        ran_as(r,
               {255, question(tree.root()) + progress(tree.path("a.h"), "4.91 k") + kFix + "\n",
                failure(expect::kWritingFailed, tree.path("a.h"))},
               tree.root(), {{"a.h", text}}));
    EXPECT_EQ(temporaries_in(tree.root()), std::vector<std::string>{});
}

} // namespace
