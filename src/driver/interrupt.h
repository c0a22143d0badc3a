// Interrupt signals during the threaded run. Workers write new texts to
// temporary files ahead of their turn, so ending the process at once on
// Ctrl-C would leave hundreds of them behind. While watched, an interrupt
// ends the run as a failing file does, and once every temporary file is
// gone, the process as the signal would have. One implementation per
// platform: interrupt-posix.cpp and interrupt-win32.cpp.
#pragma once

class InterruptWatch {
  public:
    InterruptWatch() = default;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    ~InterruptWatch() { finish(); }

    // Starts watching, before any other thread of the run is started (they
    // inherit that the signals are held). `on_interrupt(context)` is called
    // from a thread of the watch's own, once, when one arrives. A signal
    // that the process ignores stays ignored. False: nothing is watched and
    // the signals act as they always do.
    bool start(void (*on_interrupt)(void*), void* context);
    // Stops watching: `on_interrupt` is not called any more, and a signal
    // arriving now waits for finish().
    void stop();
    // Stops watching if need be, and gives the signals back, after every
    // other thread of the run has ended. If a signal arrived, ends the
    // process by it and does not return.
    void finish();

  private:
    struct State;
    State* state_ = nullptr;
};
