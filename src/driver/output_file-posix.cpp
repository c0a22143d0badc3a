#include "driver/output_file.h"

std::FILE* open_output_file(const char* path) {
    return std::fopen(path, "wb");
}
