#include "driver/interrupt.h"

#include "base/console.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <windows.h>

namespace {

// How often the handler looks whether the printing thread is still in the
// same write, once an event has arrived: a write that has not ended after
// a whole period is taken for one that will not.
constexpr DWORD kStuckAfterMs = 250;

// How the system's own handler ends a process, whatever the event.
constexpr UINT kInterruptedStatus = 0xC000013A; // STATUS_CONTROL_C_EXIT

struct State {
    // Guarded by mutex: whether the handler acts, and who is told.
    std::mutex mutex;
    bool watching = false;
    void (*on_interrupt)(void*) = nullptr;
    void (*on_seize)(void*) = nullptr;
    void* context = nullptr;
    std::atomic<bool> arrived{false};
};

// One watch at a time, in static storage.
State state;

// Once an event has arrived, the printing thread stops at the next file's
// turn and ends the process itself (finish), unless it is stuck in a
// write: then this thread does.
[[noreturn]] void keep_watching() {
    std::uint64_t last = console_write_mark() + 1; // not a write seen twice
    for (;;) {
        Sleep(kStuckAfterMs);
        const std::uint64_t mark = console_write_mark();
        if (mark == last && console_seize(mark)) {
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                if (state.on_seize)
                    state.on_seize(state.context);
            }
            ExitProcess(kInterruptedStatus);
        }
        last = mark;
    }
}

// Called by the system on a thread of its own. Returning from a console's
// close (or the session's end) lets the system end the process at once, so
// this thread never returns once it has taken an event: the process ends
// from finish() or from here.
BOOL WINAPI on_control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    bool first;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.watching)
            return FALSE; // the system's own handling: the process ends
        first = !state.arrived.exchange(true);
        if (first && state.on_interrupt)
            state.on_interrupt(state.context);
    }
    if (!first)
        Sleep(INFINITE); // the first event's thread sees the run to its end
    keep_watching();
}

} // namespace

bool InterruptWatch::start(bool) {
    if (started_)
        return false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.on_interrupt = nullptr;
        state.on_seize = nullptr;
        state.context = nullptr;
        state.arrived = false;
        state.watching = true;
    }
    // A Ctrl-C that the caller ignores (a new process group, or a handler
    // of null) never reaches a handler: it stays ignored.
    if (!SetConsoleCtrlHandler(on_control, TRUE)) {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.watching = false;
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
    if (state.arrived && on_interrupt)
        on_interrupt(context);
}

void InterruptWatch::detach() {
    attach(nullptr, nullptr, nullptr);
}

bool InterruptWatch::interrupted() {
    return started_ && state.arrived.load(std::memory_order_relaxed);
}

// A write to a closed pipe only fails here: there is no signal to end by.
bool InterruptWatch::output_cut() {
    return false;
}

void InterruptWatch::finish() {
    if (!started_)
        return;
    detach();
    console_write_out();
    bool arrived;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.watching = false;
        arrived = state.arrived;
    }
    if (arrived)
        ExitProcess(kInterruptedStatus); // the handler's thread ends with the process
    SetConsoleCtrlHandler(on_control, FALSE);
    started_ = false;
}
