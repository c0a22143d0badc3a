// libFuzzer target: every input, as a text, through the reference model and
// the production repairs; any difference aborts with a description.
#include "support/differential.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The repairs see a file's text up to its first zero byte.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    const struct {
        Repair repair;
        long fail_after;
    } runs[] = {{Repair::templates, -1}, {Repair::rel_ops, -1}, {Repair::for_each, -1},
                {Repair::all, -1},       {Repair::for_each, 0}, {Repair::all, 0}};
    for (const auto& run : runs) {
        const std::string difference = compare_repairs(run.repair, text, run.fail_after);
        if (!difference.empty()) {
            std::fputs(difference.c_str(), stderr);
            std::abort();
        }
    }
    return 0;
}
