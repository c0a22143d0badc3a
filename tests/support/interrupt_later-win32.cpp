#include "support/interrupt_later.h"

#include <chrono>
#include <thread>
#include <windows.h>

void interrupt_later(long microseconds) {
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE kept[3];
    for (int i = 0; i < 3; ++i)
        kept[i] = GetStdHandle(kinds[i]);
    FreeConsole();
    AllocConsole();
    for (int i = 0; i < 3; ++i)
        SetStdHandle(kinds[i], kept[i]);
    std::thread([microseconds] {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }).detach();
}
