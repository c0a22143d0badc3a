// The three standard streams as the process gets them; one implementation
// per platform.
#pragma once

// Gives every standard stream that the process was started without a target
// that takes its output and gives no input (the null device), before any
// file is opened. Otherwise the first file the run opens takes the closed
// stream's place, and the console's output is written into it.
void open_closed_standard_streams();
