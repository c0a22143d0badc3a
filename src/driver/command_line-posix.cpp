#include "driver/command_line.h"

CommandLine::CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}

CommandLine::~CommandLine() = default;
