#include "console_test.h"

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

} // namespace

TwoPipes::TwoPipes() {
    HANDLE first_read, first_write, second_read, second_write, duplicate;
    if (!CreatePipe(&first_read, &first_write, nullptr, 0))
        return;
    first_read_ = reinterpret_cast<std::intptr_t>(first_read);
    a = stream_on(first_write);
    // As cmd does for 2>&1: a second handle to the same pipe.
    if (DuplicateHandle(GetCurrentProcess(), first_write, GetCurrentProcess(), &duplicate, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        also_a = stream_on(duplicate);
    if (!CreatePipe(&second_read, &second_write, nullptr, 0))
        return;
    second_read_ = reinterpret_cast<std::intptr_t>(second_read);
    b = stream_on(second_write);
}

TwoPipes::~TwoPipes() {
    for (std::FILE* stream : {a, also_a, b}) {
        if (stream)
            std::fclose(stream);
    }
    for (std::intptr_t end : {first_read_, second_read_}) {
        if (end != -1)
            CloseHandle(reinterpret_cast<HANDLE>(end));
    }
}

namespace {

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

} // namespace
