// Interrupts and signals while a run goes on, on one thread and on several:
// no temporary file left, no repaired file lost from the log, the caller's
// blocked and ignored signals kept, a closed pipe ending the run as it ends
// the plain one.
#include "faults_test.h"
#include "support/tool_child-posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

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
// it repaired, and the log still in the console's buffers written out to
// standard error first. The threaded run ends the same, with the same files
// repaired and none of those written ahead left. A caller that ignores
// SIGPIPE gets the failing writes instead, in both runs alike.
TEST(Interrupt, ClosedPipeEndsAsThePlainRun) {
    ManyFiles files;
    for (const bool ignored : {false, true}) {
        for (const std::size_t read_first : {std::size_t{0}, std::size_t{100}}) {
            SCOPED_TRACE(std::string(ignored ? "SIGPIPE ignored" : "SIGPIPE as by default") +
                         ", reader closes after " + std::to_string(read_first) + " bytes");
            std::string plain_ending;
            std::string plain_err;
            std::map<std::string, std::string> plain_tree;
            for (const char* jobs : {"1", "16"}) {
                SCOPED_TRACE(std::string("-j ") + jobs);
                files.build();
                const std::string err_path = files.root + ".err";
                int ends[2];
                ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
                if (read_first == 0)
                    close(ends[0]);
                const pid_t child = start_tool({"-j", jobs, "-y", files.root}, ends[1], [&] {
                    std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
                    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    if (err < 0 || dup2(err, 2) < 0)
                        _exit(125);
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
                const std::string err = read_file(err_path);
                std::remove(err_path.c_str());
                if (plain_tree.empty()) {
                    plain_ending = ending(status);
                    plain_err = err;
                    plain_tree = tree;
                    EXPECT_EQ(err.rfind("Your Qt is about to be patched", 0), 0u) << err;
                    if (!ignored) {
                        EXPECT_EQ(plain_ending, std::string("signal ") + strsignal(SIGPIPE));
                    }
                    continue;
                }
                EXPECT_EQ(ending(status), plain_ending);
                EXPECT_EQ(err, plain_err);
                EXPECT_EQ(tree_differences(plain_tree, tree), "");
            }
        }
    }
}

} // namespace
