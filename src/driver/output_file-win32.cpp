#include "driver/output_file.h"

#include "base/wide_path.h"

std::FILE* open_output_file(const char* path) {
    // The name is UTF-8 inside the program; the narrow open would take it
    // in the code page.
    WideText wide;
    if (wide.set_path(path) != WideResult::ok)
        return nullptr;
    return _wfopen(wide.get(), L"wb");
}
