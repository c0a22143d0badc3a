#include "driver/interrupt.h"

#include "base/console.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace {

// The signals that ask a program to end, rather than report a fault in it.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How often the watch looks whether the printing thread is still in the
// same write, once a signal has arrived: a write that has not ended after
// a whole period is taken for one that will not.
constexpr auto kStuckAfter = std::chrono::milliseconds(250);

// How long the watch waits for a signal before it looks whether it is to
// stop: finish waits up to this long for it, at the end of every walk (4 ms
// made a run over a small tree 1.4x slower; this one costs it about a tenth).
constexpr struct timespec kLookEvery = {0, 1000 * 1000};

// Ends the process as `signal` does by default, from the calling thread.
[[noreturn]] void end_by(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    _exit(128 + signal);
}

struct State {
    sigset_t watched;
    sigset_t before; // the starting thread's mask
    bool pipe = false;
    std::thread watcher;

    // Guarded by mutex: who is told, and whether the watcher is to return.
    std::mutex mutex;
    void (*on_interrupt)(void*) = nullptr;
    void (*on_seize)(void*) = nullptr;
    void* context = nullptr;
    bool quitting = false;
    // The first signal: set under mutex, read anywhere.
    std::atomic<int> arrived{0};

    // Called with mutex held; true for the first signal.
    bool arrive(int signal) {
        int none = 0;
        if (!arrived.compare_exchange_strong(none, signal))
            return false;
        if (on_interrupt)
            on_interrupt(context);
        return true;
    }

    // Waits for a signal, looking every kLookEvery whether it is to stop
    // or one has arrived by another way (a closed pipe, output_cut).
    void watch() {
        for (;;) {
            const int signal = sigtimedwait(&watched, nullptr, &kLookEvery);
            std::lock_guard<std::mutex> lock(mutex);
            if (signal > 0)
                arrive(signal);
            if (quitting)
                return;
            if (arrived != 0)
                break;
        }
        keep_watching();
    }

    // Once a signal has arrived, the printing thread stops at the next
    // file's turn and ends the process itself, unless it is stuck in a
    // write: then this thread does.
    void keep_watching() {
        std::uint64_t last = console_write_mark() + 1; // not a write seen twice
        for (;;) {
            std::this_thread::sleep_for(kStuckAfter);
            const std::uint64_t mark = console_write_mark();
            if (mark == last && console_seize(mark)) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (on_seize)
                        on_seize(context);
                }
                end_by(arrived);
            }
            last = mark;
        }
    }
};

// One watch at a time, in static storage.
State state;

} // namespace

bool InterruptWatch::start(bool pipe) {
    if (started_)
        return false;
    sigemptyset(&state.watched);
    if (pthread_sigmask(SIG_BLOCK, nullptr, &state.before) != 0)
        return false;
    state.pipe = false;
    state.on_interrupt = nullptr;
    state.on_seize = nullptr;
    state.context = nullptr;
    state.quitting = false;
    state.arrived = 0;
    auto watch = [&](int signal) {
        // Blocked by the caller: it waits, as the caller asked.
        if (sigismember(&state.before, signal))
            return false;
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_DFL ||
            (action.sa_flags & SA_SIGINFO))
            return false;
        sigaddset(&state.watched, signal);
        return true;
    };
    bool any = false;
    for (int signal : kInterrupts)
        any = watch(signal) || any;
    if (pipe)
        state.pipe = watch(SIGPIPE);
    if (!any || pthread_sigmask(SIG_BLOCK, &state.watched, nullptr) != 0)
        return false;
    try {
        state.watcher = std::thread(&State::watch, &state);
    } catch (const std::exception&) {
        pthread_sigmask(SIG_SETMASK, &state.before, nullptr);
        return false;
    }
    started_ = true;
    return true;
}

void InterruptWatch::attach(void (*on_interrupt)(void*), void (*on_seize)(void*), void* context) {
    if (!started_)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    state.on_interrupt = on_interrupt;
    state.on_seize = on_seize;
    state.context = context;
    if (state.arrived != 0 && on_interrupt)
        on_interrupt(context);
}

void InterruptWatch::detach() {
    attach(nullptr, nullptr, nullptr);
}

bool InterruptWatch::interrupted() {
    if (!started_)
        return false;
    return state.arrived.load(std::memory_order_relaxed) != 0 || output_cut();
}

bool InterruptWatch::output_cut() {
    if (!started_ || !state.pipe || (!std::ferror(stdout) && !std::ferror(stderr)))
        return false;
    // A write to a closed pipe leaves SIGPIPE waiting on the thread that
    // wrote, held: the plain run would have ended by it there.
    sigset_t pending;
    if (sigpending(&pending) != 0 || !sigismember(&pending, SIGPIPE))
        return false;
    // The watch sees it at its next look, and watches over the writes to
    // come.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.arrive(SIGPIPE);
    return true;
}

void InterruptWatch::finish() {
    if (!started_)
        return;
    detach();
    console_write_out();
    int arrived;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.quitting = true;
        arrived = state.arrived;
    }
    if (arrived == 0) {
        state.watcher.join();
        arrived = state.arrived;
    }
    if (arrived != 0)
        end_by(arrived); // the watcher may still run: it ends with the process
    started_ = false;
    // Whatever arrived since is still pending: it acts now, with nothing
    // left in the console's buffers.
    pthread_sigmask(SIG_SETMASK, &state.before, nullptr);
}
