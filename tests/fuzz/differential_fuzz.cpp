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
    constexpr DefaultReading flat = DefaultReading::flat, nested = DefaultReading::nested;
    const struct {
        Repair repair;
        long fail_after;
        DefaultReading defaults;
    } runs[] = {
        {Repair::templates, -1, flat},   {Repair::rel_ops, -1, flat}, {Repair::for_each, -1, flat},
        {Repair::all, -1, flat},         {Repair::for_each, 0, flat}, {Repair::all, 0, flat},
        {Repair::templates, -1, nested}, {Repair::all, -1, nested},   {Repair::all, 0, nested}};
    for (const auto& run : runs) {
        const std::string difference =
            compare_repairs(run.repair, text, run.fail_after, run.defaults);
        if (!difference.empty()) {
            std::fputs(difference.c_str(), stderr);
            std::abort();
        }
    }
    return 0;
}
