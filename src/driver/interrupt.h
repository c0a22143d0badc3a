// Interrupts during a run: the signals that ask a program to end (POSIX);
// Ctrl-C, Ctrl-Break and the console's close (Windows, whose events reach a
// handler on a thread of the system's). Ending the process at once would
// lose the log still in the console's buffers and, in the threaded run,
// leave the temporary files written ahead of their turn. While watched, an
// interrupt ends the run at the next file's turn, as a failing file does;
// then the log is written out and the process ends as the interrupt would
// have ended it. Should the printing thread be stuck in a write (a pipe
// nobody reads), the watch removes the temporary files itself and ends the
// process without it. One implementation per platform: interrupt-posix.cpp
// and interrupt-win32.cpp. One watch at a time: it holds no memory of its
// own, so that the plain run allocates what it always has.
#pragma once

class InterruptWatch {
  public:
    InterruptWatch() = default;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch() { finish(); }

    // Starts watching the signals that ask a program to end and, with
    // `pipe`, SIGPIPE (a write to a closed pipe), each one that the process
    // neither ignores nor blocks: what the caller ignored or blocked stays
    // so. Before any other thread of the run is started (they inherit that
    // the signals are held). False: nothing is watched and the signals act
    // as they always do.
    bool start(bool pipe);
    // Who is told: `on_interrupt(context)` once, when a signal arrives (at
    // once if one has), from any thread; `on_seize(context)`, from the
    // watch's thread, when the printing thread is stuck in a write for
    // good, to remove what the run holds ahead before the process ends.
    void attach(void (*on_interrupt)(void*), void (*on_seize)(void*), void* context);
    // Nobody is told any more (the context is going away).
    void detach();
    // True once a watched signal has arrived, or a write to a standard
    // stream has met a closed pipe: the run is to stop at this file's turn.
    // Called by the thread that prints.
    bool interrupted();
    // True once a write to a standard stream has met a closed pipe while
    // SIGPIPE is watched; then interrupted() is true too.
    bool output_cut();
    // Writes out the console; then, if a signal arrived, ends the process
    // by it and does not return; otherwise stops watching and gives the
    // signals back. After every other thread of the run has ended.
    void finish();

  private:
    bool started_ = false;
};
