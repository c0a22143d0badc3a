#include "driver/interrupt.h"

#include "base/alloc.h"

#include <atomic>
#include <csignal>
#include <exception>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

namespace {

// The signals that ask a program to end, rather than report a fault in it.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

} // namespace

struct InterruptWatch::State {
    sigset_t watched;
    sigset_t before;   // the calling thread's mask
    int wake_with = 0; // a watched signal, sent to the watcher to stop it
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false}; // the watcher has returned, or is about to
    int arrived = 0;               // set by the watcher before it ends
    void (*on_interrupt)(void*) = nullptr;
    void* context = nullptr;
    std::thread watcher;

    void watch() {
        for (;;) {
            siginfo_t info;
            const int signal = sigwaitinfo(&watched, &info);
            if (signal < 0)
                continue; // EINTR
            // stop() wakes the watcher with a signal that this process sends
            // (glibc tells it as SI_USER); anything else is an interrupt,
            // even while stopping.
            const bool ours =
                info.si_pid == getpid() && (info.si_code == SI_USER || info.si_code == SI_TKILL);
            if (stopping && ours)
                break;
            arrived = signal;
            on_interrupt(context);
            break;
        }
        done = true;
    }
};

bool InterruptWatch::start(void (*on_interrupt)(void*), void* context) {
    void* block = mem_alloc(sizeof(State));
    if (!block)
        return false;
    State* state = new (block) State();
    state->on_interrupt = on_interrupt;
    state->context = context;
    sigemptyset(&state->watched);
    for (int signal : kInterrupts) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL &&
            !(action.sa_flags & SA_SIGINFO)) {
            sigaddset(&state->watched, signal);
            if (state->wake_with == 0)
                state->wake_with = signal;
        }
    }
    if (state->wake_with == 0 || pthread_sigmask(SIG_BLOCK, &state->watched, &state->before) != 0) {
        state->~State();
        mem_free(block);
        return false;
    }
    try {
        state->watcher = std::thread(&State::watch, state);
    } catch (const std::exception&) {
        pthread_sigmask(SIG_SETMASK, &state->before, nullptr);
        state->~State();
        mem_free(block);
        return false;
    }
    state_ = state;
    return true;
}

void InterruptWatch::stop() {
    State* state = state_;
    if (!state || !state->watcher.joinable())
        return;
    state->stopping = true;
    if (!state->done)
        pthread_kill(state->watcher.native_handle(), state->wake_with);
    state->watcher.join();
}

void InterruptWatch::finish() {
    stop();
    State* state = state_;
    if (!state)
        return;
    state_ = nullptr;
    const int arrived = state->arrived;
    if (arrived != 0) {
        // As the signal would have ended the process in the first place.
        signal(arrived, SIG_DFL);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, arrived);
        pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
        raise(arrived);
        _exit(128 + arrived);
    }
    // Whatever arrived while stopping is still pending: it acts now.
    pthread_sigmask(SIG_SETMASK, &state->before, nullptr);
    state->~State();
    mem_free(state);
}
