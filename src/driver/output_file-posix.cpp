#include "driver/output_file.h"

#include <sys/stat.h>

std::FILE* open_output_file(const char* path) {
    return std::fopen(path, "wb");
}

std::FILE* open_input_file(const char* path) {
    return std::fopen(path, "rb");
}

bool identity_of_stream(std::FILE* stream, FileIdentity* identity) {
    struct stat facts;
    if (fstat(fileno(stream), &facts) != 0)
        return false;
    identity->device = static_cast<std::uint64_t>(facts.st_dev);
    identity->index = static_cast<std::uint64_t>(facts.st_ino);
    return true;
}
