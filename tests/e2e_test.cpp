// The real binary on real trees: stdout, stderr, exit status and file bytes.
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kClosing[] = "\n\nand that's it\n";
const char kUsage[] = "error: not enough arguments. must pass path to qt.\n"
                      "error: example synopsis: srcmend c:\\qt\\4.3.4\n";

std::string start(const std::string& root) {
    return question(root);
}

TEST(Usage, WrongArgumentCount) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        RunResult r = run_tool(args, answering("y\n"));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kUsage);
        EXPECT_EQ(r.status, 255);
    }
}

TEST(Answer, RefusalsLeaveTheTreeAlone) {
    Scratch tree;
    tree.write("a.h", "template <typename T> f();");
    auto before = snapshot(tree.root());
    for (const char* answer : {"n\n", "\n", "", "N", "x", "ny"}) {
        RunResult r = run_tool({tree.root()}, answering(answer));
        EXPECT_EQ(r.out, start(tree.root()) + "no ... ok, nevermind\n") << answer;
        EXPECT_EQ(r.err, kBanner) << answer;
        EXPECT_EQ(r.status, 0) << answer;
    }
    EXPECT_EQ(snapshot(tree.root()), before);
}

TEST(Answer, EveryAcceptingForm) {
    for (const char* answer : {"y", "Y\n", "yes\n", "Yes please"}) {
        Scratch tree;
        tree.write("a.h", "int a;\n");
        RunResult r = run_tool({tree.root()}, answering(answer));
        EXPECT_EQ(r.out, start(tree.root()) + progress(tree.path("a.h"), "7.00 ") + kClosing)
            << answer;
        EXPECT_EQ(r.err, kBanner);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Walk, ProgressForSelectedFilesOnlyInWalkOrder) {
    Scratch tree;
    tree.write("qt/4.3.4/src/makefile", "all:\n");
    tree.write("qt/4.3.4/src/core/a.H", "a");
    tree.write("qt/4.3.4/src/core/b.Cpp", "bb");
    tree.write("qt/4.3.4/src/core/c.h.orig", "");
    tree.write("qt/4.3.4/src/core/notes.txt", "");
    tree.write("qt/4.3.4/src/core/.h", "");
    tree.write("qt/4.3.4/src/gui/w.MOC", std::string(1001, 'w'));
    tree.write("qt/4.3.4/top.cc", "");
    std::string root = tree.path("qt/4.3.4");
    auto before = snapshot(tree.root());
    struct stat unchanged_before;
    ASSERT_EQ(stat(tree.path("qt/4.3.4/src/core/a.H").c_str(), &unchanged_before), 0);

    RunResult r = run_tool({root}, answering("y\n"));
    std::string core = root + "/src/core/";
    EXPECT_EQ(r.out, start(root) + progress(root + "/top.cc", "0.00 ") +
                         progress(core + ".h", "0.00 ") + progress(core + "a.H", "1.00 ") +
                         progress(core + "b.Cpp", "2.00 ") +
                         progress(root + "/src/gui/w.MOC", "0.98 k") + kClosing)
        << describe_tree(root);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(snapshot(tree.root()), before);
    // A file no repair changes is never opened for writing.
    struct stat unchanged_after;
    ASSERT_EQ(stat(tree.path("qt/4.3.4/src/core/a.H").c_str(), &unchanged_after), 0);
    EXPECT_EQ(unchanged_after.st_ino, unchanged_before.st_ino);
    EXPECT_EQ(unchanged_after.st_mtim.tv_nsec, unchanged_before.st_mtim.tv_nsec);
    EXPECT_EQ(unchanged_after.st_ctim.tv_sec, unchanged_before.st_ctim.tv_sec);
    EXPECT_EQ(unchanged_after.st_ctim.tv_nsec, unchanged_before.st_ctim.tv_nsec);
}

TEST(Walk, MissingRootAndLinkCycleEndNormally) {
    Scratch tree;
    RunResult missing = run_tool({tree.path("nowhere")}, answering("y"));
    EXPECT_EQ(missing.out, start(tree.path("nowhere")) + kClosing);
    EXPECT_EQ(missing.status, 0);

    tree.write("r/d/x.h", "x");
    ASSERT_EQ(symlink("..", tree.path("r/d/loop").c_str()), 0);
    ASSERT_EQ(symlink("d", tree.path("r/loop.h").c_str()), 0); // a directory with a source name
    RunResult cycle = run_tool({tree.path("r")}, answering("y"));
    EXPECT_EQ(cycle.out,
              start(tree.path("r")) + progress(tree.path("r/d/x.h"), "1.00 ") + kClosing);
    EXPECT_EQ(cycle.status, 0);
}

// The run stops at the first file that fails; later files are not read.
TEST(Failures, UnreadableFileEndsTheRun) {
    Scratch tree;
    tree.write("a.h", "a");
    tree.write("b.h", "b");
    tree.write("c.h", "c");
    ASSERT_EQ(chmod(tree.path("b.h").c_str(), 0), 0);
    if (running_as_root()) {
        // Root reads anything; the permission only stops an ordinary user.
        RunOptions options = answering("y");
        options.as_nobody = true;
        RunResult r = run_tool({tree.root()}, options);
        EXPECT_EQ(r.out, start(tree.root()) + progress(tree.path("a.h"), "1.00 "));
        EXPECT_EQ(r.err, std::string(kBanner) +
                             "error: error reading file\nerror: error patching '" +
                             tree.path("b.h") + "'\n");
        EXPECT_EQ(r.status, 255);
    } else {
        RunResult r = run_tool({tree.root()}, answering("y"));
        EXPECT_EQ(r.status, 255);
    }
}

TEST(Failures, SpecialFilesAreRefusedWithoutBlocking) {
    Scratch tree;
    ASSERT_EQ(mkfifo(tree.path("pipe.h").c_str(), 0644), 0);
    RunResult fifo = run_tool({tree.root()}, answering("y"));
    EXPECT_EQ(fifo.out, start(tree.root()));
    EXPECT_EQ(fifo.err, std::string(kBanner) +
                            "error: error reading file\nerror: error patching '" +
                            tree.path("pipe.h") + "'\n");
    EXPECT_EQ(fifo.status, 255);

    Scratch other;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socket_path = other.path("s.cpp");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    RunResult sock = run_tool({other.root()}, answering("y"));
    close(fd);
    EXPECT_EQ(sock.err, std::string(kBanner) +
                            "error: error reading file\nerror: error patching '" + socket_path +
                            "'\n");
    EXPECT_EQ(sock.status, 255);
}

} // namespace
