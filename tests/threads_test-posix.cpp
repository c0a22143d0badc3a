// Listing ahead where only POSIX can set it up here: a time that has no
// calendar date, on an entry deep in a tree whose later folders are listed
// ahead, and a limit on open files that the listers run into. The walk must
// fail at that entry as the plain run does, with the same files repaired
// before it, and skip no folder. And the tree changed under a run whose
// workers have read and staged files ahead of the one being written back.
#include "support/changed_file.h"
#include "support/mount.h"
#include "support/run_check.h"
#include "support/scratch.h"
#include "support/temporaries.h"
#include "support/tree_diff.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A run whose standard output is a pipe of one page that the test reads only
// when told: until then the thread that writes the files back stops at its
// first full console buffer, while the workers read and stage the files
// after it, up to the read-ahead bound.
class HeldRun {
  public:
    HeldRun(const std::vector<std::string>& args, const std::string& err_path) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe";
        (void)fcntl(ends[1], F_SETPIPE_SZ, 4096);
        child_ = fork();
        if (child_ == 0) {
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0)
                _exit(125);
            std::vector<std::string> copies = args;
            std::vector<char*> argv;
            std::string binary = SRCMEND_BINARY;
            argv.push_back(binary.data());
            for (std::string& arg : copies)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(126);
        }
        close(ends[1]);
        out_ = ends[0];
    }
    ~HeldRun() {
        if (out_ >= 0)
            close(out_);
        if (child_ > 0 && !waited_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Reads the output to its end and waits for the run: its status as a
    // shell sees it, -1 when a signal ended it.
    int finish(std::string* out) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(out_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            out->append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t child_ = -1;
    int out_ = -1;
    bool waited_ = false;
};

// Waits until each of `names` in `folder` has a temporary file beside it:
// the workers have read and staged them. False after a minute.
bool staged_beside(const std::string& folder, const std::vector<std::string>& names) {
    for (int tries = 0; tries < 6000; ++tries) {
        bool all = true;
        const std::vector<std::string> temporaries = temporaries_in(folder);
        for (const std::string& name : names) {
            bool found = false;
            for (const std::string& temporary : temporaries)
                found = found || temporary.rfind(name + kTemporaryMarker, 0) == 0;
            all = all && found;
        }
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Folder `a`, whose 600 files print enough to fill the console buffer and
// the pipe, then folder `z` with 200 files that the workers stage meanwhile.
void build_held_tree(const std::string& root) {
    remove_tree(root);
    make_dirs(root + "/a");
    make_dirs(root + "/z");
    std::string many;
    for (int line = 0; line < 6; ++line)
        many += kChanged;
    for (int i = 0; i < 600; ++i)
        write_file(root + "/a/f" + std::to_string(1000 + i).substr(1) + ".h", many);
    for (int i = 0; i < 200; ++i)
        write_file(root + "/z/g" + std::to_string(1000 + i).substr(1) + ".h", kChanged);
}

// Year 32768: one past what a stamp holds.
constexpr time_t kNoCalendarDate = 971890963200;

TEST(Threads, TimeWithNoCalendarDateFailsAtTheSameEntry) {
    if (!running_as_root())
        GTEST_SKIP() << "mounting a filesystem needs root";
    const struct {
        const char* what;
        const char* entry; // given the time, below the root
    } kCases[] = {
        {"a file in a folder among many", "f/m120/a.h"},
        {"a file that is no source", "f/m007/notes.txt"},
        {"a folder", "f/m150"},
        {"a file in the last folder", "f/m199/a.h"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const std::string fs = scratch.path("fs");
        // tmpfs keeps 64-bit times.
        Mount tmpfs = Mount::tmpfs(fs, "size=4m");
        ASSERT_TRUE(tmpfs.ok()) << tmpfs.error();
        auto build = [&] {
            remove_tree(fs + "/f");
            for (int i = 0; i < 200; ++i) {
                const std::string folder = fs + "/f/m" + std::to_string(1000 + i).substr(1);
                make_dirs(folder + "/sub");
                write_file(folder + "/a.h", kChanged);
                write_file(folder + "/notes.txt", "");
                write_file(folder + "/sub/b.cpp", kChanged);
            }
            const struct timespec times[2] = {{kNoCalendarDate, 0}, {kNoCalendarDate, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (fs + "/" + c.entry).c_str(), times, 0), 0);
            struct stat info;
            ASSERT_EQ(stat((fs + "/" + c.entry).c_str(), &info), 0);
            ASSERT_EQ(info.st_mtime, kNoCalendarDate) << "the filesystem does not keep this time";
        };
        const std::string root = fs + "/f";
        build();
        const RunResult plain = run_tool({"-j", "1", "-y", root});
        const auto plain_tree = snapshot(root);
        EXPECT_EQ(plain.status, 255);
        for (const char* jobs : {"2", "16"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            build();
            EXPECT_TRUE(ran_as(run({"-j", jobs, "-y", root}), {plain.status, plain.out, plain.err},
                               root, plain_tree));
        }
    }
}

// Folders whose listers find no descriptor left: each one is listed by the
// walk itself at its turn, never taken for an empty one. Only the text
// files fill the listings; the one source per folder sits two levels down,
// so that a folder skipped takes its file with it. Every source is either
// repaired or named in a failure, and a run that names none is the plain
// run exactly.
TEST(Threads, NoFolderSkippedForWantOfDescriptors) {
    if (!running_as_root())
        GTEST_SKIP() << "the trees are built on a tmpfs, which needs root";
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // UBSan's check of a virtual call opens a pipe to look at the object's
    // memory; without a descriptor it reports a fault that is not there.
    GTEST_SKIP() << "the sanitizers' own checks need the descriptors this test takes away";
#endif
#endif
    const struct {
        int folders;
        long open_files;
        const char* jobs;
        int attempts;
    } kCases[] = {// A few descriptors above what the plain run needs, which
                  // sanitizers may take for a moment.
                  {100, 12, "64", 3},
                  {2000, 128, "1024", 1}};
    for (const auto& c : kCases) {
        Scratch scratch;
        QuickFolder quick(scratch.path("mnt"), 256);
        const std::string root = quick.root() + "/t";
        std::vector<std::string> sources;
        auto build = [&] {
            remove_tree(root);
            sources.clear();
            for (int d = 0; d < c.folders; ++d) {
                const std::string folder = root + "/d" + std::to_string(10000 + d).substr(1);
                make_dirs(folder + "/s1/s2");
                for (int f = 0; f < 30; ++f)
                    write_file(folder + "/f" + std::to_string(f) + ".txt", "");
                sources.push_back(folder + "/s1/s2/a.h");
                write_file(sources.back(), kChanged);
            }
        };
        RunOptions limited;
        limited.open_files_limit = c.open_files;
        for (const bool keep_going : {false, true}) {
            std::vector<std::string> args = {"-y", root};
            if (keep_going)
                args.insert(args.begin(), "-k");
            SCOPED_TRACE(std::to_string(c.folders) + " folders, " +
                         (keep_going ? "-k" : "stopping at a failure"));
            build();
            std::vector<std::string> plain_args = args;
            plain_args.insert(plain_args.begin(), {"-j", "1"});
            const RunResult plain = run_tool(plain_args, limited);
            ASSERT_EQ(plain.status, 0) << plain.err;
            const auto plain_tree = snapshot(root);
            for (int attempt = 0; attempt < c.attempts; ++attempt) {
                build();
                std::vector<std::string> threaded_args = args;
                threaded_args.insert(threaded_args.begin(), {"-j", c.jobs});
                const Ran threaded = run(threaded_args, limited);
                std::set<std::string> named;
                for (const std::string& source : sources) {
                    if (threaded.err.find(expect::patching_failed(source)) != std::string::npos)
                        named.insert(source);
                }
                // In walk order: a run that stops at a failure has repaired
                // every source before it.
                int unnamed = 0;
                for (const std::string& source : sources) {
                    if (named.count(source)) {
                        if (!keep_going)
                            break;
                    } else if (read_file(source) != kRepaired) {
                        ++unnamed;
                    }
                }
                EXPECT_EQ(unnamed, 0) << "files neither repaired nor named, attempt " << attempt;
                if (named.empty()) {
                    EXPECT_TRUE(
                        ran_as(threaded, {plain.status, plain.out, plain.err}, root, plain_tree));
                }
            }
        }
    }
}

// Files edited, removed or given another mode after a worker staged them,
// and a file the workers refused that the user mends meanwhile: at its
// turn each is taken as it is then, as the plain run reads it only then.
// The plain run, which lists the folder only at its turn, never meets the
// removed file: it is left out without a word, not failed.
TEST(Threads, FilesChangedAfterTheyWereStagedAreTakenAsTheyAreAtTheirTurn) {
    Scratch scratch;
    const std::string root = scratch.path("t");
    const std::string z = root + "/z/";
    const char kEdit[] = "int user_edit;\n";
    const char kRefused[] = "template <typename T, class A = std::allocator<T> > struct V;\n";
    build_held_tree(root);
    write_file(z + "g152.h", std::string(kChanged) + kEdit);
    write_file(z + "g153.h", std::string(kChanged) + kEdit);
    ASSERT_EQ(chmod((z + "g151.h").c_str(), 0600), 0);
    ASSERT_EQ(std::remove((z + "g150.h").c_str()), 0);
    const RunResult plain = run_tool({"-k", "-y", root});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto plain_tree = snapshot(root);

    build_held_tree(root);
    write_file(z + "g140.h", kRefused);
    const std::string err_path = scratch.path("err");
    HeldRun threaded({"-j", "16", "-k", "-y", root}, err_path);
    // Workers take files in order: by the time the last ones are staged,
    // the refused one has long been tried.
    ASSERT_TRUE(staged_beside(z, {"g150.h", "g151.h", "g152.h", "g153.h", "g198.h", "g199.h"}))
        << "the workers did not stage the files ahead";
    write_file(z + "g140.h", kChanged);
    write_file(z + "g152.h.edit", std::string(kChanged) + kEdit);
    ASSERT_EQ(std::rename((z + "g152.h.edit").c_str(), (z + "g152.h").c_str()), 0);
    {
        // Appended in place too: the same file, another size and time.
        std::FILE* file = std::fopen((z + "g153.h").c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fputs(kEdit, file);
        std::fclose(file);
    }
    ASSERT_EQ(std::remove((z + "g150.h").c_str()), 0);
    ASSERT_EQ(chmod((z + "g151.h").c_str(), 0600), 0);
    std::string out;
    const int status = threaded.finish(&out);
    EXPECT_EQ(status, plain.status);
    EXPECT_EQ(out, plain.out);
    EXPECT_EQ(read_file(err_path), plain.err);
    EXPECT_EQ(tree_differences(plain_tree, snapshot(root)), "");
    EXPECT_EQ(kept_metadata(z + "g151.h"), "mode 600");
    EXPECT_EQ(temporaries_below(root), std::vector<std::string>());
}

// A folder renamed while files in it are staged: the staged files are
// removed where they are now, whatever the run then does with the files
// (with -k it fails each where the plain run would, as gone).
TEST(Threads, AFolderRenamedWhileFilesInItAreStagedKeepsNoTemporaryFile) {
    for (const bool keep_going : {false, true}) {
        SCOPED_TRACE(keep_going ? "-k" : "stopping at the first failure");
        Scratch scratch;
        const std::string root = scratch.path("t");
        build_held_tree(root);
        std::vector<std::string> args = {"-j", "16", "-y", root};
        if (keep_going)
            args.insert(args.begin(), "-k");
        HeldRun threaded(args, scratch.path("err"));
        ASSERT_TRUE(staged_beside(root + "/z", {"g100.h", "g150.h"}))
            << "the workers did not stage the files ahead";
        ASSERT_EQ(std::rename((root + "/z").c_str(), (root + "/zz").c_str()), 0);
        std::string out;
        EXPECT_EQ(threaded.finish(&out), 255);
        EXPECT_NE(read_file(scratch.path("err")).find("error: error reading file\n"),
                  std::string::npos);
        EXPECT_EQ(temporaries_below(root), std::vector<std::string>());
        for (const auto& [name, bytes] : snapshot(root + "/zz"))
            EXPECT_EQ(bytes, kChanged) << name;
    }
}

// Under a descriptor or an address-space limit that the plain run meets,
// the threads are few enough for their stacks and hold so little ahead, and give it up at a file's
// turn, that the run is the plain one: every file a worker could not read or repair for want of
// room is done again at its turn, once they let go.
TEST(Threads, UnderDescriptorAndMemoryLimitsTheRunIsThePlainOne) {
    constexpr long kMiB = 1 << 20;
    const std::string kLine = "template <typename T> struct A; int x = 1; // filler\n";
    const std::string kLoopHeader = "void f() {\n    for_each(int v, values) sum += v;\n}\n";
    const struct {
        const char* what;
        std::vector<std::string> jobs; // the threaded run's option
        long open_files;
        long address_space;
        int folders;
        int files;       // small changing files per folder
        int big_files;   // at the root
        long big_size;   // bytes
        bool loop;       // the big files start with a loop to rewrite
        bool sanitizers; // the case holds in a sanitizer build too (ThreadSanitizer's)
    } kCases[] = {
        // One folder: what the listers ahead hold is not in question here.
        {"600 files in a folder, 8 descriptors", {"-j", "16"}, 8, -1, 1, 600, 0, 0, false, true},
        {"600 files in a folder, 8 descriptors, -j 64",
         {"-j", "64"},
         8,
         -1,
         1,
         600,
         0,
         0,
         false,
         true},
        {"small files and six of 8 MiB, 80 000 KiB",
         {"-j", "16"},
         -1,
         80000L << 10,
         1,
         60,
         6,
         8 * kMiB,
         false,
         false},
        // The stacks of 1 024 threads alone would take 256 MiB: fewer are
        // started, so that their stacks take no more than a little of it.
        {"small files and six of 8 MiB, 150 000 KiB, -j 1024",
         {"-j", "1024"},
         -1,
         150000L << 10,
         1,
         60,
         6,
         8 * kMiB,
         false,
         false},
        // 106 000 KiB is the least -j 1 needs, 111 000 the least -j 16
        // needs: the threads' stacks and slots take about 5 MiB beside it.
        {"one file of 50 MiB with a loop, 130 000 KiB",
         {"-j", "16"},
         -1,
         130000L << 10,
         0,
         0,
         1,
         50 * kMiB,
         true,
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The runtime's own reservations are past an address-space limit.
        if (built_with_sanitizer() && !c.sanitizers)
            continue;
        if (c.open_files >= 0 && sanitizer_opens_files())
            continue;
        Scratch scratch;
        const std::string root = scratch.path("t");
        auto build = [&] {
            remove_tree(root);
            make_dirs(root);
            for (int folder = 0; folder < c.folders; ++folder) {
                const std::string name = root + "/d" + std::to_string(100 + folder).substr(1);
                make_dirs(name);
                for (int file = 0; file < c.files; ++file)
                    write_file(name + "/f" + std::to_string(100 + file).substr(1) + ".h", kChanged);
            }
            std::string big = c.loop ? kLoopHeader : "";
            while (big.size() + kLine.size() <= static_cast<std::size_t>(c.big_size))
                big += kLine;
            for (int file = 0; file < c.big_files; ++file)
                write_file(root + "/b" + std::to_string(file) + ".cpp", big);
        };
        RunOptions limits;
        limits.open_files_limit = c.open_files;
        limits.address_space_limit = c.address_space;
        build();
        const RunResult plain = run_tool({"-j", "1", "-y", root}, limits);
        ASSERT_EQ(plain.status, 0) << plain.err;
        const auto plain_tree = snapshot(root);
        build();
        std::vector<std::string> args = c.jobs;
        args.push_back("-y");
        args.push_back(root);
        EXPECT_TRUE(
            ran_as(run(args, limits), {plain.status, plain.out, plain.err}, root, plain_tree));
    }
}

// Many folders, each listed ahead while the files before it are written
// back: under a tight descriptor limit the folders the walk and the
// listers hold open must not be what the write back at a file's turn
// lacks. At 7 (6 for the run: the harness holds one) the run is the plain
// one. Repeated, since whether a folder is open at that moment is a matter
// of timing.
TEST(Threads, UnderADescriptorLimitTheListersLeaveTheWriteBackItsDescriptors) {
    if (sanitizer_opens_files())
        GTEST_SKIP() << "the sanitizer's runtime holds descriptors of its own";
    Scratch scratch;
    const std::string root = scratch.path("t");
    auto build = [&] {
        remove_tree(root);
        for (int folder = 0; folder < 100; ++folder) {
            const std::string name = root + "/d" + std::to_string(100 + folder).substr(1);
            make_dirs(name);
            for (int file = 0; file < 30; ++file)
                write_file(name + "/t" + std::to_string(file) + ".txt", "x\n");
            write_file(name + "/s.h", kChanged);
        }
    };
    for (const long open_files : {7L, 8L, 10L}) {
        RunOptions limits;
        limits.open_files_limit = open_files;
        build();
        const RunResult plain = run_tool({"-j", "1", "-y", root}, limits);
        ASSERT_EQ(plain.status, 0) << plain.err;
        const auto plain_tree = snapshot(root);
        for (const char* jobs : {"16", "64"}) {
            for (int round = 0; round < 5; ++round) {
                SCOPED_TRACE(std::to_string(open_files) + " descriptors, -j " + jobs + ", round " +
                             std::to_string(round));
                build();
                EXPECT_TRUE(ran_as(run({"-j", jobs, "-y", root}, limits),
                                   {plain.status, plain.out, plain.err}, root, plain_tree));
            }
        }
    }
}

// Files whose messages take many times their size: what the workers keep
// of them counts against the read-ahead bound, whatever the form of the
// output, so that the run's peak memory stays within what is stated for it
// (3 x the largest file + 16 MiB + the read-ahead's 32 MiB), and the output
// is still the plain run's.
TEST(Threads, MessagesKeptAheadStayWithinTheMemoryBound) {
    if (built_with_sanitizer())
        GTEST_SKIP() << "a sanitizer's runtime has a peak memory of its own";
    constexpr long kMiB = 1 << 20;
    constexpr long kBig = 4 * kMiB;
    Scratch scratch;
    const std::string root = scratch.path("t");
    make_dirs(root);
    {
        // A warning of 70 bytes for every 11.
        std::string warned;
        while (warned.size() + 11 <= static_cast<std::size_t>(kBig))
            warned += "template <a";
        for (int i = 0; i < 6; ++i)
            write_file(root + "/b" + std::to_string(i) + ".h", warned);
    }
    for (int i = 0; i < 40; ++i)
        write_file(root + "/s" + std::to_string(10 + i) + ".h", kChanged);
    const long bound_kib = (3 * kBig + 16 * kMiB + 32 * kMiB) / 1024;
    // A child's peak counts what it held before its exec, which is this
    // process: the outputs (150 MB on stderr) are kept only as digests.
    struct Digest {
        int status;
        std::size_t out, err; // hashes
        std::size_t out_size, err_size;
        long peak_kib;
        bool operator==(const Digest& o) const {
            return status == o.status && out == o.out && err == o.err;
        }
    };
    auto digest = [](const std::vector<std::string>& args) {
        const RunResult result = run_tool(args);
        return Digest{result.status,
                      std::hash<std::string>()(result.out),
                      std::hash<std::string>()(result.err),
                      result.out.size(),
                      result.err.size(),
                      result.peak_memory_kib};
    };
    for (const char* form : {"-n", "--check", "--diff"}) {
        SCOPED_TRACE(form);
        const Digest threaded = digest({"-j", "16", form, root});
        EXPECT_LE(threaded.peak_kib, bound_kib);
        const Digest plain = digest({"-j", "1", form, root});
        EXPECT_TRUE(threaded == plain)
            << "status " << threaded.status << " vs " << plain.status << ", stdout "
            << threaded.out_size << " vs " << plain.out_size << " bytes, stderr "
            << threaded.err_size << " vs " << plain.err_size << " bytes";
    }
}

} // namespace
