#include "base/messages.h"
#include "base/standard_streams.h"
#include "driver/command_line.h"
#include "driver/run.h"

#include <cstdio>

int main(int argc, char** argv) {
    open_closed_standard_streams();
    CommandLine line(argc, argv);
    if (!line.ok()) {
        std::fprintf(stderr, msg::kErrorLine, msg::kNotEnoughMemory);
        return -1;
    }
    return run_srcmend(line.argc(), line.argv());
}
