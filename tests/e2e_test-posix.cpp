// End-to-end cases only POSIX can set up here: FIFOs, sockets and files
// another user may not read.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string start(const std::string& root) {
    return question(root);
}

// The run stops at the first file that fails; later files are not read.
TEST(Failures, UnreadableFileEndsTheRun) {
    Scratch tree;
    tree.write("a.h", "a");
    tree.write("b.h", "b");
    tree.write("c.h", "c");
    ASSERT_EQ(chmod(tree.path("b.h").c_str(), 0), 0);
    // Root reads anything; the permission only stops an ordinary user.
    RunOptions options = answering("y");
    options.as_nobody = running_as_root();
    EXPECT_TRUE(ran_as(run({tree.root()}, options),
                       {255, start(tree.root()) + progress(tree.path("a.h"), "1.00 "),
                        failure(expect::kReadingFailed, tree.path("b.h"))},
                       tree.root()));
}

TEST(Failures, SpecialFilesAreRefusedWithoutBlocking) {
    Scratch tree;
    ASSERT_EQ(mkfifo(tree.path("pipe.h").c_str(), 0644), 0);
    EXPECT_TRUE(
        ran_as(run({tree.root()}, answering("y")),
               {255, start(tree.root()), failure(expect::kReadingFailed, tree.path("pipe.h"))},
               tree.root()));

    Scratch other;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::string socket_path = other.path("s.cpp");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Ran sock = run({other.root()}, answering("y"));
    close(fd);
    EXPECT_TRUE(ran_as(sock,
                       {255, start(other.root()), failure(expect::kReadingFailed, socket_path)},
                       other.root()));
}

} // namespace
