#include "base/console_target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

std::FILE* stream_on(HANDLE handle) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY);
    return fd < 0 ? nullptr : _fdopen(fd, "w");
}

// NUL is a character device like a console, but nothing reads it: output
// to it may be buffered.
TEST(ConsoleTarget, NulIsNoTerminal) {
    std::FILE* nul = std::fopen("NUL", "w");
    ASSERT_NE(nul, nullptr);
    EXPECT_FALSE(stream_is_terminal(nul));
    std::fclose(nul);
}

TEST(ConsoleTarget, ConsoleIsATerminal) {
    // Tests run with redirected streams; the console of the process, or one
    // of its own.
    std::FILE* console = std::fopen("CONOUT$", "w");
    if (!console && AllocConsole())
        console = std::fopen("CONOUT$", "w");
    DWORD mode = 0;
    if (!console ||
        !GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(console))), &mode)) {
        if (console)
            std::fclose(console);
        GTEST_SKIP() << "no console here";
    }
    EXPECT_TRUE(stream_is_terminal(console));
    std::fclose(console);
}

TEST(ConsoleTarget, OnePipeIsSharedTwoAreNot) {
    HANDLE first_read, first_write, second_read, second_write, duplicate;
    ASSERT_TRUE(CreatePipe(&first_read, &first_write, nullptr, 0));
    ASSERT_TRUE(CreatePipe(&second_read, &second_write, nullptr, 0));
    // As cmd does for 2>&1: a second handle to the same pipe.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), first_write, GetCurrentProcess(), &duplicate,
                                0, FALSE, DUPLICATE_SAME_ACCESS));
    std::FILE* a = stream_on(first_write);
    std::FILE* also_a = stream_on(duplicate);
    std::FILE* b = stream_on(second_write);
    ASSERT_TRUE(a && also_a && b);
    EXPECT_FALSE(stream_is_terminal(a));
    EXPECT_TRUE(streams_share_target(a, also_a));
    EXPECT_FALSE(streams_share_target(a, b));
    std::fclose(a);
    std::fclose(also_a);
    std::fclose(b);
    CloseHandle(first_read);
    CloseHandle(second_read);
}

} // namespace
