// On a terminal every message is on screen before the print returns: a run
// killed without any chance to flush still shows everything it printed.
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TerminalRun {
    std::string screen; // stdout and stderr as the terminal received them
    int signal = 0;     // the signal that ended the run, if any
};

// Runs the tool with all three streams on a raw pseudo-terminal. The answer
// is typed only once the question is on screen, so a question still held in
// a buffer shows as a run that never gets its answer.
TerminalRun run_on_terminal(const std::string& root, long file_size_limit) {
    int master = -1;
    struct termios raw;
    cfmakeraw(&raw);
    pid_t child = forkpty(&master, nullptr, &raw, nullptr);
    if (child < 0)
        return {};
    if (child == 0) {
        // The default action of SIGXFSZ kills the process at its first write
        // past the limit: no exit handler runs, no buffer is flushed.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {static_cast<rlim_t>(file_size_limit),
                               static_cast<rlim_t>(file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        execl(SRCMEND_BINARY, SRCMEND_BINARY, root.c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    TerminalRun run;
    bool answered = false;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(master, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EIO once the child has gone
        run.screen.append(chunk, static_cast<std::size_t>(got));
        if (!answered && run.screen.find("[y/n]\n") != std::string::npos) {
            answered = write(master, "y", 1) == 1;
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

TEST(Terminal, EveryPrintIsShownAtOnce) {
    Scratch tree;
    tree.write("a.h", "int a;");
    tree.write("b.h", "template<typename T> x;" + std::string(10000, '\n'));
    TerminalRun run = run_on_terminal(tree.root(), 4096);
    EXPECT_EQ(run.signal, SIGXFSZ);
    EXPECT_EQ(run.screen,
              std::string(kBanner) + question(tree.root()) + progress(tree.path("a.h"), "6.00 ") +
                  progress(tree.path("b.h"), "9.79 k") + expect::template_fix(1, 11) + "\n");
}

} // namespace
