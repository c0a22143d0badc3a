// What the console module needs to know about a standard stream; one
// implementation per platform.
#pragma once

#include <cstdio>

bool stream_is_terminal(FILE* stream);
// False when the process was started without this stream (Windows: no
// standard handle): what would be written to it is dropped, as the null
// device would take it, rather than failing.
bool stream_has_target(FILE* stream);
// True when both streams write to the same file or pipe.
bool streams_share_target(FILE* a, FILE* b);
// Turns off any translation of line ends on the stream (text mode).
void stream_set_binary(FILE* stream);
