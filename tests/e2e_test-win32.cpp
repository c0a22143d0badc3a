// End-to-end cases only Windows has: files locked by another program, drive
// letters.
#include "e2e.h"

#include <gtest/gtest.h>

#include <cctype>
#include <windows.h>

namespace {

// Opened here without sharing: the tool cannot read it while the test runs.
class HeldFile {
  public:
    HeldFile(const std::string& path, DWORD share)
        : handle_(
              CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldFile() {
        if (held())
            CloseHandle(handle_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

TEST(Failures, FileLockedByAnotherProgramEndsTheRun) {
    Scratch tree;
    tree.write("a.h", "a");
    tree.write("b.h", "b");
    tree.write("c.h", "template<typename T> x;");
    HeldFile lock(tree.path("b.h"), 0);
    ASSERT_TRUE(lock.held());
    RunResult r = run_tool({tree.root()}, answering("y"));
    EXPECT_EQ(r.out, question(tree.root()) + progress(tree.path("a.h"), "1.00 "));
    EXPECT_EQ(r.err, failure(expect::kReadingFailed, tree.path("b.h")));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(read_file(tree.path("c.h")), "template<typename T> x;");
}

// The root is used as typed: a drive letter in either case, never rewritten.
TEST(Walk, DriveLetterStaysAsTyped) {
    Scratch tree;
    tree.write("qt/a.h", "a");
    std::string root = tree.path("qt");
    ASSERT_EQ(root[1], ':') << root;
    for (int (*change)(int) : {::tolower, ::toupper}) {
        std::string typed = root;
        typed[0] = static_cast<char>(change(typed[0]));
        RunResult r = run_tool({typed}, answering("y"));
        EXPECT_EQ(r.out, question(typed) + progress(typed + "\\a.h", "1.00 ") + kClosing);
        EXPECT_EQ(r.status, 0);
    }
}

} // namespace
