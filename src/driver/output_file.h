// -o FILE: the file the findings go to, opened by its name as given.
#pragma once

#include <cstdio>

// Creates or truncates `path` for writing bytes as they are; null when it
// cannot be opened.
std::FILE* open_output_file(const char* path);
