#include "support/interrupt_later.h"

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

void interrupt_later(long microseconds) {
    std::thread([microseconds] {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        kill(getpid(), SIGINT);
    }).detach();
}
