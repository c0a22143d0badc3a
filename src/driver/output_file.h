// The files the driver opens as streams by their names as given: -o's
// findings file and --files-from's list.
#pragma once

#include "fs/file_io.h"

#include <cstdio>

// Creates or truncates `path` for writing bytes as they are; null when it
// cannot be opened.
std::FILE* open_output_file(const char* path);

// Opens `path` for reading bytes as they are: any readable file, a pipe or
// a device too; null when it cannot be opened.
std::FILE* open_input_file(const char* path);

// The identity of the file `stream` has open; false when it cannot be told.
bool identity_of_stream(std::FILE* stream, FileIdentity* identity);
