#include "driver/command_line.h"

CommandLine::CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}

CommandLine::~CommandLine() {
    // The arguments are the system's own bytes: nothing was copied.
    static_cast<void>(owned_);
}
