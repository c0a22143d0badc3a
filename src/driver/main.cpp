#include "base/messages.h"
#include "driver/command_line.h"
#include "driver/run.h"

#include <cstdio>

int main(int argc, char** argv) {
    CommandLine line(argc, argv);
    if (!line.ok()) {
        std::fputs(msg::kNoMemory, stderr);
        return -1;
    }
    return run_srcmend(line.argc(), line.argv());
}
