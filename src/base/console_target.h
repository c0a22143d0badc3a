// What the console module needs to know about a standard stream; one
// implementation per platform.
#pragma once

#include <cstdio>

bool stream_is_terminal(FILE* stream);
// True when both streams write to the same file or pipe.
bool streams_share_target(FILE* a, FILE* b);
// Turns off any translation of line ends on the stream (text mode).
void stream_set_binary(FILE* stream);
